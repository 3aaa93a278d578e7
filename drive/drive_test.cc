#include "drive/drive.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/host_file_system.h"
#include "testsupport/temp_drive.h"

namespace voidscan {
namespace {

// The drive opened with the process in `cwd`; the test's own directory is
// put back afterwards.
Drive open_from(const std::string& root, const std::string& cwd) {
  char here[4096];
  EXPECT_NE(::getcwd(here, sizeof here), nullptr);
  EXPECT_EQ(::chdir(cwd.c_str()), 0) << cwd;
  LinuxFileSystem files;
  std::optional<Drive> drive = Drive::open(files, root);
  EXPECT_EQ(::chdir(here), 0);
  EXPECT_TRUE(drive.has_value());
  return drive ? std::move(*drive) : Drive();
}

ino_t inode_of(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The current directory is known by its identity, however the process got
// there; its DOS components are its names below the root.
TEST(DriveTest, CurrentDirectoryIsFoundByIdentityNotByPath) {
  TempDrive drive;
  drive.mkdir("Sub/e");
  drive.mkdir("x/y");
  const std::string link = drive.outside() + "/link";
  ASSERT_EQ(::symlink(drive.root().c_str(), link.c_str()), 0);
  const std::string view = drive.outside() + "/view";
  ASSERT_EQ(::mkdir(view.c_str(), 0755), 0);

  struct Case {
    const char* what;
    std::string cwd;
    std::string current;  // the directory whose identity counts
    std::vector<std::string> components;
  };
  std::vector<Case> cases = {
      {"inside", drive.path("Sub/e"), drive.path("Sub/e"), {"Sub", "e"}},
      {"the root", drive.root(), drive.root(), {}},
      {"through a link", link + "/Sub/e", drive.path("Sub/e"), {"Sub", "e"}},
      // Outside: relative names go from the root; the process's directory
      // keeps its identity, which no directory of the drive has.
      {"outside", drive.outside(), drive.outside(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Drive d = open_from(drive.root(), c.cwd);
    EXPECT_EQ(d.current_inode(), inode_of(c.current));
    EXPECT_EQ(d.current_components(), c.components);
  }

  // Through a bind mount of the drive, and of a part of it: the same
  // directory, so it is never removed, though only the first leads up to
  // the root by its parents.
  ScopedMount whole(drive.root(), view, nullptr, MS_BIND);
  if (!whole.mounted()) GTEST_SKIP() << "bind mount refused";
  {
    const Drive d = open_from(drive.root(), view + "/Sub/e");
    EXPECT_EQ(d.current_inode(), inode_of(drive.path("Sub/e")));
    EXPECT_EQ(d.current_components(), (std::vector<std::string>{"Sub", "e"}));
  }
  ASSERT_EQ(::umount2(view.c_str(), MNT_DETACH), 0);
  ScopedMount part(drive.path("x"), view, nullptr, MS_BIND);
  ASSERT_TRUE(part.mounted());
  const Drive d = open_from(drive.root(), view + "/y");
  EXPECT_EQ(d.current_inode(), inode_of(drive.path("x/y")));
  EXPECT_TRUE(d.current_components().empty());
}

TEST(DriveTest, RefusalShowsControlBytesEscaped) {
  const struct {
    std::string raw;
    std::string shown;
  } cases[] = {
      {"/plain/name", "/plain/name"},
      {"/a\x1b[2Jb", "/a\\x1B[2Jb"},
      {"/bell\a/tab\t/del\x7f", "/bell\\x07/tab\\x09/del\\x7F"},
      {"C:\\back", "C:\\\\back"},
      {"/caf\xc3\xa9", "/caf\xc3\xa9"},  // a whole UTF-8 character stays
      {"/c1\xc2\x9b"
       "31m",
       "/c1\\xC2\\x9B31m"},  // U+009B, the 8-bit CSI
      {"/lone\x9b"
       "31m",
       "/lone\\x9B31m"},                   // no UTF-8 character
      {"/cut\xe2\x94", "/cut\\xE2\\x94"},  // a character cut short
  };
  for (const auto& c : cases) EXPECT_EQ(shown_escaped(c.raw), c.shown) << c.shown;
}

}  // namespace
}  // namespace voidscan
