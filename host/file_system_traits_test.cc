#include "host/file_system_traits.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "host/unique_fd.h"
#include "testsupport/tmpfs_mount.h"

namespace voidscan {
namespace {

TEST(FileSystemTraitsTest, UnknownFileSystemTellsNothing) {
  // /proc is in no row of the table: its entries are not taken at their word.
  UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (proc.valid()) {
    const FileSystemTraits traits = file_system_traits(proc.get());
    EXPECT_FALSE(traits.entries_show_inodes);
    EXPECT_FALSE(traits.links_count_subdirectories);
    EXPECT_FALSE(traits.reads_mark_their_end);
  }
  // A descriptor the host cannot describe.
  const FileSystemTraits none = file_system_traits(-1);
  EXPECT_FALSE(none.entries_show_inodes || none.links_count_subdirectories);
}

TEST(FileSystemTraitsTest, TmpfsTellsInodesAndSubdirectoriesByLinks) {
  char dir[] = "/tmp/voidscan-traits-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  struct Removed {
    const char* dir;
    ~Removed() { ::rmdir(dir); }
  } removed{dir};
  testing::TmpfsMount mount(dir, "64k");
  SKIP_UNLESS_MOUNTED(mount);
  UniqueFd fd(::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());
  const FileSystemTraits traits = file_system_traits(fd.get());
  EXPECT_TRUE(traits.entries_show_inodes);
  EXPECT_TRUE(traits.links_count_subdirectories);
  // Its positions are no mark of a directory's end.
  EXPECT_FALSE(traits.reads_mark_their_end);
}

}  // namespace
}  // namespace voidscan
