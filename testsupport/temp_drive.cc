/*
 * Builds, lists and tears down the temporary directory tree behind a TempDrive. The walks in
 * empty_directories, directories and regular_files take sorted names from entries_of and carry
 * paths relative to root_, putting the root in front only to reach the host. They examine entries
 * with lstat, so a symbolic link is seen as an entry but not entered, which keeps a walk inside
 * the drive and out of link cycles. components_of and dos_path_of turn such relative paths into
 * their DOS form.
 */
#include "testsupport/temp_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "dos/dos_names.h"
#include "dos/upper_case.h"

namespace voidscan {

namespace {

// A directory that cannot be opened gives the same empty list as one without entries. The order of
// readdir depends on the file system, so the sort is what makes the walks repeatable.
std::vector<std::string> entries_of(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool is_real_dir(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void remove_tree(const std::string& path) {
  // Unmount anything a test mounted below, then remove bottom-up; deep trees
  // are removed with relative paths so no path gets too long.
  std::string command =
      "grep -o ' " + path +
      "[^ ]*' /proc/mounts 2>/dev/null | sort -r | xargs -r -n1 umount -l 2>/dev/null; rm -rf '" +
      path + "'";
  if (std::system(command.c_str()) != 0) {
  }
}

}  // namespace

std::string TempDrive::made_directory(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + std::string("/") + prefix + "-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable copy that ends in a null
  // character.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const char* made = mkdtemp(buffer.data());
  return made != nullptr ? made : "";
}

void TempDrive::remove_with_mounts(const std::string& top) {
  // With an empty path the grep pattern in remove_tree would match every mount, so a directory
  // that mkdtemp could not make is skipped here.
  if (!top.empty()) remove_tree(top);
}

void TempDrive::make_dirs(const std::vector<std::string>& relative_dirs) const {
  for (const std::string& rel : relative_dirs) {
    std::string path = root_;
    // For "a/b" this makes root_/a and then root_/a/b; mkdir fails on a parent that exists
    // already, and the loop simply goes on.
    for (const std::string& part : components_of(rel)) {
      path += "/" + part;
      ::mkdir(path.c_str(), 0755);
    }
  }
}

std::vector<std::string> TempDrive::empty_directories() const {
  std::vector<std::string> found;
  std::function<void(const std::string&)> walk = [&](const std::string& rel) {
    const std::string dir = rel.empty() ? root_ : root_ + "/" + rel;
    const std::vector<std::string> names = entries_of(dir);
    // The root itself is left out even when it has no entries.
    if (names.empty() && !rel.empty()) found.push_back(rel);
    for (const std::string& name : names) {
      const std::string child = rel.empty() ? name : rel + "/" + name;
      if (is_real_dir(root_ + "/" + child)) walk(child);
    }
  };
  walk("");
  return found;
}

std::vector<std::string> TempDrive::directories() const {
  std::vector<std::string> found;
  std::function<void(const std::string&)> walk = [&](const std::string& rel) {
    for (const std::string& name : entries_of(rel.empty() ? root_ : root_ + "/" + rel)) {
      const std::string child = rel.empty() ? name : rel + "/" + name;
      if (!is_real_dir(root_ + "/" + child)) continue;
      found.push_back(child);
      walk(child);
    }
  };
  walk("");
  // Preorder is not byte order of whole paths: the walk finds "a", "a/b", "a-b", but '-' sorts
  // before '/', giving "a", "a-b", "a/b".
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> TempDrive::regular_files() const {
  std::vector<std::string> found;
  std::function<void(const std::string&)> walk = [&](const std::string& rel) {
    for (const std::string& name : entries_of(rel.empty() ? root_ : root_ + "/" + rel)) {
      const std::string child = rel.empty() ? name : rel + "/" + name;
      struct stat st;
      if (lstat((root_ + "/" + child).c_str(), &st) != 0) continue;
      // Whatever is not a directory is listed, so links and FIFOs count too.
      if (S_ISDIR(st.st_mode))
        walk(child);
      else
        found.push_back(child);
    }
  };
  walk("");
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> TempDrive::root_entries() const { return entries_of(root_); }

void TempDrive::make_tree(int dirs) const {
  const std::string command = std::string("python3 '") + VOIDSCAN_SOURCE_DIR +
                              "/bench/make_tree.py' '" + root_ + "' --dirs " +
                              std::to_string(dirs) + " 2>&1";
  std::string output;
  int status = -1;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    status = ::pclose(pipe);
  }
  // The generator says how many directories it made; a tree of another size
  // is as much a failure as a generator that did not run.
  const std::string made = "dirs=" + std::to_string(dirs) + " ";
  // Searching with rfind at position 0 is a prefix test. The blank that ends `made` keeps "dirs=20
  // " from matching output that starts with "dirs=200 ".
  if (status != 0 || output.rfind(made, 0) != 0) {
    FAIL() << "the tree generator failed (status " << status << ") on " << root_ << ": " << command
           << "\n"
           << output;
  }
}

// Empty components are dropped: "a//b/" gives "a" and "b", since a part is kept only when its
// slash lies past its start.
std::vector<std::string> components_of(const std::string& relative) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    if (slash > start) parts.push_back(relative.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// An empty path gives "C:" with no backslash after it.
std::string dos_path_of(const std::string& relative) {
  std::string path = "C:";
  for (const std::string& part : components_of(relative)) path += "\\" + upper_case(dos_name(part));
  return path;
}

}  // namespace voidscan
