#include "testsupport/hooked_file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "testsupport/temp_drive.h"

namespace voidscan {
namespace {

// Opens `name` of the drive's root for writing on `files` and writes "x".
long write_one(HostFileSystem& files, const TempDrive& drive, const std::string& name) {
  const int root = ::open(drive.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int fd = files.open_at(root, name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ::close(root);
  if (fd < 0) return -1;
  const long written = files.write(fd, "x", 1);
  const int error = errno;
  files.close(fd);
  errno = error;
  return written;
}

// A fault names its call, its moment (the nth matching call and how many
// after it) and, where given, the file: a write counts as on the file its
// descriptor was opened under. Calls that do not match go to the host.
TEST(HookedFileSystemTest, FailsTheChosenCallsAndRecordsWhatItSaw) {
  TempDrive drive;
  HookedFileSystem files;
  files.fail({.call = "write", .error = ENOSPC, .nth = 2, .name = "report", .count = 2});
  files.fail({.call = "open_at", .error = EROFS, .name = "locked"});

  EXPECT_EQ(write_one(files, drive, "other"), 1);
  EXPECT_EQ(write_one(files, drive, "report"), 1);
  for (int time = 0; time < 2; ++time) {
    errno = 0;
    EXPECT_EQ(write_one(files, drive, "report"), -1) << time;
    EXPECT_EQ(errno, ENOSPC) << time;
  }
  EXPECT_EQ(write_one(files, drive, "report"), 1);
  EXPECT_EQ(drive.read("report"), "xx");
  EXPECT_EQ(drive.read("other"), "x");

  errno = 0;
  EXPECT_EQ(write_one(files, drive, "locked"), -1);
  EXPECT_EQ(errno, EROFS);
  EXPECT_FALSE(drive.exists("locked"));  // the failed call was not made
  EXPECT_EQ(write_one(files, drive, "locked"), 1);
  EXPECT_EQ(files.failures(), 3);

  const auto writes = files.calls("write");
  ASSERT_EQ(writes.size(), 6u);
  const char* const expected[] = {"other", "report", "report", "report", "report", "locked"};
  for (size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].file, expected[i]) << i;
    EXPECT_EQ(writes[i].failed, i == 2 || i == 3 ? ENOSPC : 0) << i;
  }
  const auto opens = files.calls("open_at");
  ASSERT_EQ(opens.size(), 7u);
  EXPECT_EQ(opens[5].name, "locked");
  EXPECT_EQ(opens[5].failed, EROFS);
  EXPECT_EQ(files.calls().front().call, "open_at");
}

// Another thread's calls are neither failed nor recorded.
TEST(HookedFileSystemTest, OnlyTheOwningThreadsCallsFail) {
  TempDrive drive;
  HookedFileSystem files;
  files.fail({.call = "open_at", .error = EIO, .count = 0});
  long elsewhere = 0;
  std::thread([&] { elsewhere = write_one(files, drive, "from-another-thread"); }).join();
  EXPECT_EQ(elsewhere, 1);
  EXPECT_TRUE(files.calls().empty());
  EXPECT_EQ(write_one(files, drive, "here"), -1);
  EXPECT_EQ(write_one(files, drive, "here"), -1);
  EXPECT_EQ(files.failures(), 2);
}

}  // namespace
}  // namespace voidscan
