#include "drive/drive_directory.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/mount.h>

#include <string>

#include "testsupport/temp_drive.h"

namespace voidscan {
namespace {

// The drive with a directory D, a file F, a link L to D, a link
// O that leads out of the drive, and B, a bind mount of D (where the host
// lets this test mount).
class DriveDirectoryTest : public ::testing::Test {
 protected:
  DriveDirectoryTest() {
    drive_.mkdir("D");
    drive_.mkdir("B");
    drive_.mkdir("T");
    drive_.write("F");
    drive_.link("D", "L");
    drive_.link(drive_.outside(), "O");
  }
  DriveDirectory open(const std::string& name, int access = O_RDONLY) {
    return open_drive_directory(files(), drive(), drive().root_fd(), name.c_str(), access);
  }
  HostFileSystem& files() { return drive_.files(); }
  const Drive& drive() { return drive_.dos().drive(); }

  TempDrive drive_;
};

TEST_F(DriveDirectoryTest, OpensOnlyDirectoriesOfTheDriveItself) {
  ScopedMount bind(drive_.path("D"), drive_.path("B"), nullptr, MS_BIND);
  ScopedMount tmpfs("tmpfs", drive_.path("T"), "tmpfs", 0);
  struct Case {
    const char* name;
    DirectoryRefusal refusal;
    int error;
    bool needs_mount;
  } cases[] = {
      {"D", DirectoryRefusal::kNone, 0, false},
      {"F", DirectoryRefusal::kNotOpened, ENOTDIR, false},
      {"L", DirectoryRefusal::kNotOpened, ENOTDIR,
       false},  // a link, even to a directory of the drive
      {"O", DirectoryRefusal::kNotOpened, ENOTDIR, false},  // a link that leads out
      {"MISSING", DirectoryRefusal::kNotOpened, ENOENT, false},
      {"B", DirectoryRefusal::kOffDrive, EXDEV, true},  // a bind mount of the drive's own
      {"T", DirectoryRefusal::kOffDrive, EXDEV, true},  // another file system
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_mount && !(bind.mounted() && tmpfs.mounted())) continue;
    for (const int access : {O_RDONLY, O_PATH}) {
      errno = 0;
      const DriveDirectory dir = open(c.name, access);
      EXPECT_EQ(dir.refusal, c.refusal);
      EXPECT_EQ(dir.error, c.error);
      EXPECT_EQ(dir.valid(), dir.fd.valid());
      if (dir.valid()) {
        EXPECT_TRUE(dir.id.is_directory);
        EXPECT_TRUE(drive().holds(dir.id));
      } else {
        EXPECT_EQ(errno, c.error);  // the refusal's errno, for callers that read it
      }
    }
  }
  if (!bind.mounted() || !tmpfs.mounted()) GTEST_SKIP() << "mounting was refused";
}

TEST_F(DriveDirectoryTest, ANameLeadsToTheDirectoryOnlyWhileNothingTookItsPlace) {
  const DriveDirectory dir = open("D");
  ASSERT_TRUE(dir.valid());
  const int root = drive().root_fd();
  EXPECT_TRUE(still_leads_to(files(), drive(), root, "D", dir.id));
  EXPECT_TRUE(
      still_leads_to(files(), drive(), root, "D", directory_identity(dir.id.device, dir.id.inode)));
  EXPECT_FALSE(still_leads_to(files(), drive(), root, "L", dir.id));  // a link to it
  EXPECT_FALSE(still_leads_to(files(), drive(), root, "MISSING", dir.id));

  // Renamed away, another directory under its name, then a link to it.
  ASSERT_EQ(::rename(drive_.path("D").c_str(), drive_.path("MOVED").c_str()), 0);
  EXPECT_FALSE(still_leads_to(files(), drive(), root, "D", dir.id));
  EXPECT_TRUE(still_leads_to(files(), drive(), root, "MOVED", dir.id));
  drive_.mkdir("D");
  EXPECT_FALSE(still_leads_to(files(), drive(), root, "D", dir.id));
  ASSERT_EQ(::rmdir(drive_.path("D").c_str()), 0);
  drive_.link("MOVED", "D");
  EXPECT_FALSE(still_leads_to(files(), drive(), root, "D", dir.id));
  ASSERT_EQ(::unlink(drive_.path("D").c_str()), 0);
  ASSERT_EQ(::rename(drive_.path("MOVED").c_str(), drive_.path("D").c_str()), 0);
  EXPECT_TRUE(still_leads_to(files(), drive(), root, "D", dir.id));

  // A bind mount of the very directory over its own name: the same inode,
  // but the root of another mount.
  ScopedMount bind(drive_.path("D"), drive_.path("D"), nullptr, MS_BIND);
  if (!bind.mounted()) GTEST_SKIP() << "mounting was refused";
  EXPECT_FALSE(still_leads_to(files(), drive(), root, "D", dir.id));
}

}  // namespace
}  // namespace voidscan
