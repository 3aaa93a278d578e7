#include "system/recursive_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "platform/drive.h"

namespace voidscan {
namespace {

// Removes a tree of any depth: one descriptor at a time, climbing by "..".
void remove_tree(const std::string& root) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return;
  std::vector<std::string> names;
  for (;;) {
    DIR* dir = ::fdopendir(::dup(fd));
    std::string subdirectory;
    while (dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) subdirectory = name;
      } else {
        ::unlinkat(fd, name.c_str(), 0);
      }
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
  bool ok = false;
  std::vector<std::string> paths;  // positions 16 to length - 3 of each header
  std::vector<std::string> faults;
};

class RecursiveListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/listing_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = pattern;
    root_ = base_ + "/drive";
    ASSERT_EQ(::mkdir(root_.c_str(), 0755), 0);
  }
  void TearDown() override {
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
  void check_listing(const std::vector<std::string>& dirs, const std::vector<std::string>& files,
                     const std::vector<std::string>& expected);
  bool mount_here(const char* source, const std::string& target, const char* type,
                  unsigned long flags) {
    const char* options = type && std::strcmp(type, "tmpfs") == 0 ? "size=1m" : nullptr;
    if (::mount(source, target.c_str(), type, flags, options) != 0) return false;
    mounts_.push_back(target);
    return true;
  }

  Listing list(int out_fd = -1) {
    Listing result;
    std::optional<Drive> drive = Drive::open(root_);
    if (!drive) {
      ADD_FAILURE() << "no drive at " << root_;
      return result;
    }
    const int memory = ::memfd_create("listing", 0);
    result.ok =
        write_recursive_listing(*drive, drive->root_fd(), "C:\\", out_fd >= 0 ? out_fd : memory);
    std::string text;
    char buffer[65536];
    ::lseek(memory, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(memory, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(memory);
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
      if (line.compare(0, 13, " Directory of") == 0) {
        if (after_header) result.faults.push_back("no summary before: " + line);
        if (line.size() < 18 || line.compare(13, 2, "  ") != 0 ||
            line.compare(line.size() - 3, 3, "*.*") != 0 ||
            line.find_first_of("\r\n\x1a") != std::string::npos) {
          result.faults.push_back("malformed header: " + line);
        } else {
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
  std::string root_;
  std::vector<std::string> mounts_;
};

TEST_F(RecursiveListingTest, PreorderWithSiblingsInByteOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> dirs;
    std::vector<std::string> files;
    std::vector<std::string> expected;
  } cases[] = {
      {"empty drive", {}, {"only.txt"}, {"C:\\"}},
      {"parents first",
       {"b", "a", "a/z", "a/y", "a/y/deep", "c"},
       {"a/file", "a/y/file", "zz"},
       {"C:\\", "C:\\a\\", "C:\\a\\y\\", "C:\\a\\y\\deep\\", "C:\\a\\z\\", "C:\\b\\", "C:\\c\\"}},
      {"bytes, not letters or locale",
       {"a", "B", "_x", ".hidden", ".hidden/in", "\xe9t\xe9", "a b", "a.b", "ab"},
       {".keep", "A"},
       {"C:\\", "C:\\.hidden\\", "C:\\.hidden\\in\\", "C:\\B\\", "C:\\_x\\", "C:\\a\\", "C:\\a b\\",
        "C:\\a.b\\", "C:\\ab\\", "C:\\\xe9t\xe9\\"}},
      {"long common beginnings",
       {"abcdefgh", "abcdefgh0", "abcdefg", "abcdefghZ", "abcdefgha", "abcdefghijklmnopq",
        "abcdefghijklmnop"},
       {},
       {"C:\\", "C:\\abcdefg\\", "C:\\abcdefgh\\", "C:\\abcdefgh0\\", "C:\\abcdefghZ\\",
        "C:\\abcdefgha\\", "C:\\abcdefghijklmnop\\", "C:\\abcdefghijklmnopq\\"}},
  };
  // tmpfs counts subdirectories in a directory's link count, ramfs is taken
  // as not doing so: both ways of finding the subdirectories are covered.
  for (const char* file_system : {"", "tmpfs", "ramfs"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " on " + (*file_system ? file_system : "/tmp"));
      TearDown();
      SetUp();
      if (*file_system && !mount_here(file_system, root_, file_system, 0)) {
        std::printf("%s not mounted (%s); needs root\n", file_system, std::strerror(errno));
        break;
      }
      check_listing(c.dirs, c.files, c.expected);
    }
  }
}

void RecursiveListingTest::check_listing(const std::vector<std::string>& dirs,
                                         const std::vector<std::string>& files,
                                         const std::vector<std::string>& expected) {
  make_dirs(dirs);
  for (const std::string& f : files) make_file(f);
  const Listing listing = list();
  EXPECT_TRUE(listing.ok);
  EXPECT_EQ(listing.faults, std::vector<std::string>{});
  EXPECT_EQ(listing.paths, expected);
}

TEST_F(RecursiveListingTest, SymbolicLinksAreNeitherListedNorEntered) {
  make_dirs({"real", "real/sub"});
  ASSERT_EQ(::mkdir((base_ + "/outside").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((base_ + "/outside/beyond").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("real", (root_ + "/link_in").c_str()), 0);
  ASSERT_EQ(::symlink((base_ + "/outside").c_str(), (root_ + "/link_out").c_str()), 0);
  ASSERT_EQ(::symlink("..", (root_ + "/real/up").c_str()), 0);
  const Listing listing = list();
  EXPECT_TRUE(listing.ok);
  EXPECT_EQ(listing.paths, (std::vector<std::string>{"C:\\", "C:\\real\\", "C:\\real\\sub\\"}));
}

TEST_F(RecursiveListingTest, BreakingNamesGetTheirAliasAndResolveBack) {
  const std::vector<std::string> names = {"new\nline",   "carriage\rreturn",
                                          "back\\slash", "eof\x1amark",
                                          "del\x7f",     "\n Directory of  C:\\x"};
  for (const std::string& name : names) {
    make_dirs({name});
    make_dirs({name + "/" + name});
  }
  const Listing listing = list();
  EXPECT_TRUE(listing.ok);
  EXPECT_EQ(listing.faults, std::vector<std::string>{});
  ASSERT_EQ(listing.paths.size(), 1 + 2 * names.size());
  std::vector<std::string> expected = {"C:\\"};
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  for (const std::string& name : sorted) {
    expected.push_back("C:\\" + dos_name(name) + "\\");
    expected.push_back("C:\\" + dos_name(name) + "\\" + dos_name(name) + "\\");
  }
  EXPECT_EQ(listing.paths, expected);

  // Every header names a real directory, component by component.
  for (const std::string& path : listing.paths) {
    std::string host = root_;
    size_t start = 3;
    while (start < path.size()) {
      const size_t slash = path.find('\\', start);
      const std::string component = path.substr(start, slash - start);
      start = slash + 1;
      DIR* dir = ::opendir(host.c_str());
      ASSERT_NE(dir, nullptr) << host;
      std::string found;
      while (dirent* e = ::readdir(dir)) {
        if (dos_name(e->d_name) == component) found = e->d_name;
      }
      ::closedir(dir);
      ASSERT_FALSE(found.empty()) << component << " in " << path;
      host += "/" + found;
    }
    struct stat st;
    EXPECT_TRUE(::lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << path;
  }
}

TEST_F(RecursiveListingTest, MountedFileSystemsAreNeitherListedNorEntered) {
  make_dirs({"before", "tmpfs", "bound", "zafter"});
  ASSERT_EQ(::mkdir((base_ + "/source").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((base_ + "/source/inner").c_str(), 0755), 0);
  if (!mount_here("tmpfs", root_ + "/tmpfs", "tmpfs", 0)) {
    GTEST_SKIP() << "mount refused (" << std::strerror(errno) << "); needs root";
  }
  ASSERT_EQ(::mkdir((root_ + "/tmpfs/inner").c_str(), 0755), 0);
  // A bind mount of the drive's own file system shares its device number.
  ASSERT_TRUE(mount_here((base_ + "/source").c_str(), root_ + "/bound", nullptr, MS_BIND));
  const Listing listing = list();
  EXPECT_TRUE(listing.ok);
  EXPECT_EQ(listing.paths, (std::vector<std::string>{"C:\\", "C:\\before\\", "C:\\zafter\\"}));
}

// Builds a comb `depth` levels deep: each level holds "a", the next level,
// and "b", an empty directory visited only after the whole deeper part.
std::vector<std::string> make_comb(const std::string& root, int depth) {
  std::vector<std::string> expected = {"C:\\"};
  std::vector<std::string> tails;
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  std::string path = "C:\\";
  for (int level = 0; level < depth; ++level) {
    ::mkdirat(fd, "a", 0755);
    ::mkdirat(fd, "b", 0755);
    tails.push_back(path + "b\\");
    const int next = ::openat(fd, "a", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    path += "a\\";
    expected.push_back(path);
  }
  ::close(fd);
  expected.insert(expected.end(), tails.rbegin(), tails.rend());
  return expected;
}

TEST_F(RecursiveListingTest, DeepTreeBeyondPathMaxWithFewDescriptors) {
  const std::vector<std::string> expected = make_comb(root_, 3000);
  ASSERT_GT(expected[3000].size(), static_cast<size_t>(PATH_MAX));
  // Room for a few dozen more descriptors only: a walk holding one per level
  // would find the deeper directories unreadable.
  const int probe = ::open("/dev/null", O_RDONLY);
  ::close(probe);
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(probe) + 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const Listing listing = list();
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_TRUE(listing.ok);
  EXPECT_EQ(listing.faults, std::vector<std::string>{});
  EXPECT_TRUE(listing.paths == expected) << listing.paths.size() << " headers";

  // Nothing is left open.
  const int after = ::open("/dev/null", O_RDONLY);
  ::close(after);
  EXPECT_EQ(after, probe);
}

TEST_F(RecursiveListingTest, WideDirectory) {
  std::mt19937 random(7);
  std::vector<std::string> names;
  const char letters[] = "aAbB0_. ~\xe9";
  for (int i = 0; i < 20000; ++i) {
    std::string name = "common_prefix_" + std::to_string(random() % 100);
    for (int n = static_cast<int>(random() % 4); n >= 0; --n) name += letters[random() % 10];
    name += std::to_string(i);
    names.push_back(name);
  }
  make_dirs(names);
  const std::string parent = names[0];
  make_dirs({parent + "/inside"});
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {"C:\\"};
  for (const std::string& name : names) {
    expected.push_back("C:\\" + name + "\\");
    if (name == parent) expected.push_back("C:\\" + name + "\\inside\\");
  }
  const Listing listing = list();
  EXPECT_TRUE(listing.ok);
  EXPECT_TRUE(listing.paths == expected) << listing.paths.size() << " headers";
}

TEST_F(RecursiveListingTest, FailedWriteReturnsFalse) {
  make_dirs({"a", "b"});
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);
  struct sigaction ignore = {}, saved;
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &saved);
  const Listing listing = list(pipe_fds[1]);
  ::sigaction(SIGPIPE, &saved, nullptr);
  ::close(pipe_fds[1]);
  EXPECT_FALSE(listing.ok);
}

TEST_F(RecursiveListingTest, UnreadableDirectoryIsListedButNotEntered) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  make_dirs({"locked", "locked/inner", "open"});
  ASSERT_EQ(::chmod((root_ + "/locked").c_str(), 0), 0);
  const Listing listing = list();
  ::chmod((root_ + "/locked").c_str(), 0755);
  EXPECT_TRUE(listing.ok);
  EXPECT_EQ(listing.paths, (std::vector<std::string>{"C:\\", "C:\\locked\\", "C:\\open\\"}));
}

}  // namespace
}  // namespace voidscan
