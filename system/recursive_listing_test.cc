/*
 * Each test builds a small directory tree, has the fixture run the walk over it, and compares the
 * headers parsed from the output with a list written by hand or derived from the names. The cases
 * cover order, links, mounts, aliases, a failing output and a directory that cannot be read.
 * Conditions that belong to the whole process or thread, such as a signal's handling or
 * capabilities, are changed just around the walk and put back before the test ends. Where a mount
 * is refused, the affected part is skipped with a message instead of failing.
 */
#include "system/recursive_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos_names.h"
#include "system/recursive_listing_test.h"

namespace voidscan {
namespace {

TEST_F(RecursiveListingTest, PreorderWithSiblingsInByteOrder) {
  struct Case {
    const char* name;
    // Created in the order given, so a parent has to stand before its children: "a/y" before
    // "a/y/deep". The order among siblings is free, and differs from the expected one on purpose.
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
      // The framework has already run SetUp once, so the old directory is removed before a new one
      // is made; otherwise the first would be left behind in /tmp, and directories of one case
      // would show up in the next.
      TearDown();
      SetUp();
      // Mounted over the drive's root before anything is created there, so that the directories of
      // the case lie on the file system under test.
      if (*file_system && !mount_here(file_system, root_, file_system, 0)) {
        std::printf("%s not mounted (%s); needs root\n", file_system, std::strerror(errno));
        // Leaves the loop over the cases, not the one over the file systems: the next file system
        // is still tried.
        break;
      }
      check_listing(c.dirs, c.files, c.expected);
    }
  }
}

TEST_F(RecursiveListingTest, SymbolicLinksAreNeitherListedNorEntered) {
  make_dirs({"real", "real/sub"});
  // Placed beside the drive, not in it, and given a subdirectory, so that following link_out would
  // add headers that the expected list lacks.
  ASSERT_EQ(::mkdir((base_ + "/outside").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((base_ + "/outside/beyond").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("real", (root_ + "/link_in").c_str()), 0);
  ASSERT_EQ(::symlink((base_ + "/outside").c_str(), (root_ + "/link_out").c_str()), 0);
  // Points back to the drive's root: a walk that followed it would come round to "real" again and
  // again.
  ASSERT_EQ(::symlink("..", (root_ + "/real/up").c_str()), 0);
  const Listing listing = list();
  EXPECT_TRUE(listing.ok);
  EXPECT_EQ(listing.paths, (std::vector<std::string>{"C:\\", "C:\\real\\", "C:\\real\\sub\\"}));
}

TEST_F(RecursiveListingTest, BreakingNamesGetTheirAliasAndResolveBack) {
  // Each name holds a byte that would break a header line or a DOS path. The last one imitates a
  // whole header after its line feed, so writing it raw would yield a false directory.
  const std::vector<std::string> names = {"new\nline",   "carriage\rreturn",
                                          "back\\slash", "eof\x1amark",
                                          "del\x7f",     "\n Directory of  C:\\x"};
  for (const std::string& name : names) {
    make_dirs({name});
    // The same name again one level down, so that an alias is needed in the middle of a path as
    // well as at its end.
    make_dirs({name + "/" + name});
  }
  const Listing listing = list();
  EXPECT_TRUE(listing.ok);
  EXPECT_EQ(listing.faults, std::vector<std::string>{});
  // The root and two directories for each name: 1 + 2 * 6 = 13 headers.
  ASSERT_EQ(listing.paths.size(), 1 + 2 * names.size());
  std::vector<std::string> expected = {"C:\\"};
  std::vector<std::string> sorted = names;
  // Sorted by host name before the aliases are taken, because siblings follow the bytes of their
  // host names and not those of the aliases.
  std::sort(sorted.begin(), sorted.end());
  for (const std::string& name : sorted) {
    expected.push_back("C:\\" + dos_name(name) + "\\");
    expected.push_back("C:\\" + dos_name(name) + "\\" + dos_name(name) + "\\");
  }
  EXPECT_EQ(listing.paths, expected);

  // Every header names a real directory, component by component.
  for (const std::string& path : listing.paths) {
    std::string host = root_;
    // Skips "C:\". For the root's own header the path ends there, so the loop does not run and the
    // host path stays the drive's root.
    size_t start = 3;
    while (start < path.size()) {
      const size_t slash = path.find('\\', start);
      const std::string component = path.substr(start, slash - start);
      start = slash + 1;
      DIR* dir = ::opendir(host.c_str());
      ASSERT_NE(dir, nullptr) << host;
      std::string found;
      while (dirent* e = ::readdir(dir)) {
        // The alias is not decoded: it is computed anew for each entry of the host directory and
        // compared, which also works for names that are their own DOS name.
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
  // "before" and "zafter" sort around the two mount points, which shows that the walk goes on
  // after passing over them.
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

TEST_F(RecursiveListingTest, FailedWriteReturnsFalse) {
  make_dirs({"a", "b"});
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);
  struct sigaction ignore = {}, saved;
  // With the reading end closed, a write raises SIGPIPE, whose default action would end the test
  // program. Ignored, it lets the write fail with EPIPE, which the walk can report.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &saved);
  const Listing listing = list(pipe_fds[1]);
  ::sigaction(SIGPIPE, &saved, nullptr);
  ::close(pipe_fds[1]);
  EXPECT_FALSE(listing.ok);
}

// While it lives, the calling thread, and the threads it starts, are held to
// the permissions of a file's mode as an ordinary user is: root's overriding
// of them is taken out of the thread's effective capabilities, and put back
// at the end. Nothing changes for a user that has no capabilities.
class PermissionsBindingThisThread {
 public:
  // Keeps the full sets in saved_ for the destructor. If they cannot be read, nothing is changed
  // and lowered_ stays false.
  PermissionsBindingThisThread() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2];
    std::memcpy(lowered, saved_, sizeof lowered);
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
      // Each of the two structures holds 32 capabilities, one bit each. CAP_DAC_OVERRIDE is number
      // 1, so bit 1 of the first structure is cleared. The permitted set is left as it was, which
      // is what allows the destructor to raise the effective one again.
      lowered[capability / 32].effective &= ~(1u << (capability % 32));
    }
    lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~PermissionsBindingThisThread() {
    if (lowered_) ::syscall(SYS_capset, &header_, saved_);
  }
  PermissionsBindingThisThread(const PermissionsBindingThisThread&) = delete;
  PermissionsBindingThisThread& operator=(const PermissionsBindingThisThread&) = delete;
  // False when the capabilities could be neither read nor lowered.
  bool binding() const {
    // A thread without effective capabilities has nothing to lower, so it counts as bound even if
    // the call failed.
    return lowered_ || (saved_[0].effective == 0 && saved_[1].effective == 0);
  }

 private:
  // Process number 0 means the calling thread.
  __user_cap_header_struct header_ = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool lowered_ = false;
};

TEST_F(RecursiveListingTest, UnreadableDirectoryIsListedButNotEntered) {
  make_dirs({"locked", "locked/inner", "open"});
  ASSERT_EQ(::chmod((root_ + "/locked").c_str(), 0), 0);
  Listing listing;
  {
    // Lives just for this block: the walk runs without the override, and the mode is restored
    // after it has ended. Without it, root would read the directory in spite of mode 0 and "inner"
    // would be listed.
    const PermissionsBindingThisThread bound;
    ASSERT_TRUE(bound.binding()) << std::strerror(errno);
    listing = list();
  }
  ::chmod((root_ + "/locked").c_str(), 0755);
  EXPECT_TRUE(listing.ok);
  EXPECT_EQ(listing.paths, (std::vector<std::string>{"C:\\", "C:\\locked\\", "C:\\open\\"}));
}

}  // namespace
}  // namespace voidscan
