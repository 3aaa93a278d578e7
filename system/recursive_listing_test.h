// For the unit tests of the recursive listing: a drive on a fresh temporary
// directory, and the listing of it read back line by line.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "drive/dos_tree.h"
#include "drive/drive.h"
#include "host/host_file_system.h"
#include "system/listing_text_test.h"
#include "system/recursive_listing.h"

namespace voidscan {

// Removes a tree of any depth: one descriptor at a time, climbing by "..".
inline void remove_tree(const std::string& root) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return;
  // The names of the directories from below the root down to the open one. The last is needed to
  // remove that directory from its parent after climbing.
  std::vector<std::string> names;
  for (;;) {
    // closedir closes the descriptor it was given, so the stream gets a duplicate and `fd` stays
    // usable for unlinkat and openat.
    DIR* dir = ::fdopendir(::dup(fd));
    std::string subdirectory;
    while (dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        // Removal is tried first: an empty directory goes at once, and a failure marks the one to
        // descend into.
        if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) subdirectory = name;
      } else {
        ::unlinkat(fd, name.c_str(), 0);
      }
      // Reading stops at the first such directory. After the climb the parent is opened anew and
      // read from its beginning, so the entries not yet seen are not missed.
      if (!subdirectory.empty()) break;
    }
    ::closedir(dir);
    if (!subdirectory.empty()) {
      const int child = ::openat(fd, subdirectory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (child < 0) break;
      ::close(fd);
      fd = child;
      names.push_back(subdirectory);
      continue;
    }
    if (names.empty()) break;
    // A path from the root could exceed PATH_MAX in a deep tree, whereas ".." works at any depth.
    const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = parent;
    if (fd < 0) return;
    ::unlinkat(fd, names.back().c_str(), AT_REMOVEDIR);
    names.pop_back();
  }
  ::close(fd);
  ::rmdir(root.c_str());
}

// The lines of a listing: headers and the lines that are not.
struct Listing {
  // What the walk returned. Whether the text was well formed is told by `faults` alone.
  bool ok = false;
  std::vector<std::string> paths;  // positions 16 to length - 3 of each header
  std::vector<std::string> faults;
};

// Holds a drive in a temporary directory made anew for each test. The drive is a subdirectory of
// `base_`, which leaves room beside it for things that must not be listed.
class RecursiveListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, since mkdtemp writes the chosen name over the X's.
    char pattern[] = "/tmp/listing_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = pattern;
    root_ = base_ + "/drive";
    ASSERT_EQ(::mkdir(root_.c_str(), 0755), 0);
  }
  void TearDown() override {
    // Unmounted before the removal, because a directory with something mounted on it cannot be
    // removed, and newest first, because a later mount may lie inside an earlier one, as one under
    // a mounted root does.
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    remove_tree(base_);
  }

  void make_dirs(const std::vector<std::string>& paths) {
    for (const std::string& p : paths) {
      ASSERT_EQ(::mkdir((root_ + "/" + p).c_str(), 0755), 0) << p << ": " << std::strerror(errno);
    }
  }
  void make_file(const std::string& path) {
    const int fd = ::open((root_ + "/" + path).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
  }
  // The listing of the whole drive, as written.
  std::string listing_text() {
    std::optional<Drive> drive = Drive::open(files_, root_);
    if (!drive) {
      // ASSERT macros need a function returning void, so here the failure is recorded and an empty
      // result returned.
      ADD_FAILURE() << "no drive at " << root_;
      return "";
    }
    bool written = false;
    const std::string text = whole_listing(files_, *drive, &written);
    EXPECT_TRUE(written);
    return text;
  }
  void check_listing(const std::vector<std::string>& dirs, const std::vector<std::string>& files,
                     const std::vector<std::string>& expected);
  bool mount_here(const char* source, const std::string& target, const char* type,
                  unsigned long flags) {
    // The type is null for a bind mount. The size option is passed to tmpfs alone.
    const char* options = type && std::strcmp(type, "tmpfs") == 0 ? "size=1m" : nullptr;
    if (::mount(source, target.c_str(), type, flags, options) != 0) return false;
    mounts_.push_back(target);
    return true;
  }

  // Without `out_fd` the listing goes to a file in memory and is parsed from there. With it, that
  // file stays empty, so `paths` and `faults` say nothing and `ok` is the result to look at.
  Listing list(int out_fd = -1) {
    Listing result;
    std::optional<Drive> drive = Drive::open(files_, root_);
    if (!drive) {
      ADD_FAILURE() << "no drive at " << root_;
      return result;
    }
    const int memory = ::memfd_create("listing", 0);
    DosTree spares(files_, *drive);
    result.ok = write_recursive_listing(files_, *drive, spares, drive->root_fd(), "C:\\",
                                        out_fd >= 0 ? out_fd : memory);
    std::string text;
    char buffer[65536];
    ::lseek(memory, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(memory, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(memory);
    // True between a header and its summary. The two must alternate, and a break in the pattern
    // becomes a fault, not a failure, so that parsing goes on.
    bool after_header = false;
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find("\r\n", start);
      if (end == std::string::npos) {
        result.faults.push_back("unterminated: " + text.substr(start));
        break;
      }
      const std::string line = text.substr(start, end - start);
      start = end + 2;
      // Tested before the summary, since both kinds of line begin with a blank.
      if (line.compare(0, 13, " Directory of") == 0) {
        if (after_header) result.faults.push_back("no summary before: " + line);
        // 13 characters of text, two blanks and the final "*.*" make 18, the length with an empty
        // path. Checking it first keeps the comparisons within the line.
        if (line.size() < 18 || line.compare(13, 2, "  ") != 0 ||
            line.compare(line.size() - 3, 3, "*.*") != 0 ||
            line.find_first_of("\r\n\x1a") != std::string::npos) {
          result.faults.push_back("malformed header: " + line);
        } else {
          // For " Directory of  C:\a\*.*", 23 characters long, this takes 23 - 18 = 5 from
          // position 15: "C:\a\".
          result.paths.push_back(line.substr(15, line.size() - 18));
        }
        after_header = true;
      } else {
        if (!after_header || line.empty() || line[0] != ' ') {
          result.faults.push_back("stray line: " + line);
        }
        after_header = false;
      }
    }
    if (after_header) result.faults.push_back("no summary after the last header");
    return result;
  }

  std::string base_;
  LinuxFileSystem files_;
  std::string root_;
  std::vector<std::string> mounts_;
};

inline void RecursiveListingTest::check_listing(const std::vector<std::string>& dirs,
                                                const std::vector<std::string>& files,
                                                const std::vector<std::string>& expected) {
  make_dirs(dirs);
  for (const std::string& f : files) make_file(f);
  const Listing listing = list();
  EXPECT_TRUE(listing.ok);
  EXPECT_EQ(listing.faults, std::vector<std::string>{});
  EXPECT_EQ(listing.paths, expected);
}

// Lines of a text split at CR LF, for a readable difference.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find("\r\n", start);
    // An unterminated rest is kept as a last line, while a text ending in CR LF yields no empty
    // one: "a\r\nb" and "a\r\nb\r\n" both give "a" and "b".
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace voidscan
