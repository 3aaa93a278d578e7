// The text channels on a disk that refuses: an ordinary temporary directory
// on a file system that makes chosen calls fail as a full, read-only or
// failing disk would. Needs no mount and no privilege.
#include <errno.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/termination.h"
#include "drive/dos_drive.h"
#include "drive/drive.h"
#include "testsupport/hooked_file_system.h"
#include "textfile/text_channel.h"
#include "textfile/text_channel_test.h"

namespace voidscan {
namespace {

class TextChannelFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_temp_dir();
    dos_.set_drive(*Drive::open(files_, root_));
  }
  void TearDown() override {
    files_.heal();
    while (error_of([&] { channels_.close_all(); }) != 0) {
    }
    dos_.set_drive(Drive());
    std::filesystem::remove_all(root_);
  }
  std::filesystem::path at(const std::string& name) const {
    return std::filesystem::path(root_) / name;
  }
  // Writes numbered lines to channel 2 until the run ends; every line
  // handed over, the failing one included, and the error.
  int write_until_refused(std::string& tried) {
    int error = 0;
    for (int i = 0; error == 0 && i < 100000; ++i) {
      const std::string line = "C:\\DIRECTORY\\NUMBER " + std::to_string(i);
      tried += line + "\r\n";
      error = error_of([&] { channels_.write_line(2, line); });
    }
    return error;
  }
  // The first `taken` bytes of `tried`, cut back to the end of their last
  // whole line.
  static std::string whole_lines_of(const std::string& tried, size_t taken) {
    const std::string on_disk = tried.substr(0, taken);
    const size_t end = on_disk.rfind("\r\n");
    return end == std::string::npos ? "" : on_disk.substr(0, end + 2);
  }

  std::string root_;
  HookedFileSystem files_;
  DosDrive dos_{files_};
  TextChannels channels_{dos_};
};

// A write that the disk takes only in part, in 512-byte blocks or in large
// ones, is "Disk full": the block is lost, the file is cut back to the last
// whole line of the blocks written before it (what the failing block put on
// the disk goes too), the channel closed, its unwritten data dropped.
TEST_F(TextChannelFaultTest, AShortWriteCutsTheFileBackToItsLastWholeLine) {
  struct Case {
    const char* label;
    bool large_blocks;
    int nth;        // the write that the disk takes in part
    long room;      // what it takes of that write
    size_t before;  // what the writes before it took
  } cases[] = {
      {"second block, part of a line", false, 2, 100, 512},
      {"third block", false, 3, 300, 1024},
      {"first block, less than a line", false, 1, 5, 0},
      {"large block", true, 1, 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TearDown();
    SetUp();
    files_.fail({.call = "write_at",
                 .error = ENOSPC,
                 .nth = c.nth,
                 .name = "work.out",
                 .count = 0,
                 .partial = c.room});
    channels_.open("\\work.out", 2, ChannelMode::Output);
    if (c.large_blocks) channels_.write_in_large_blocks(2);
    std::string tried;
    EXPECT_EQ(write_until_refused(tried), err::kDiskFull);
    const std::string on_disk = file_bytes(at("work.out"));
    EXPECT_EQ(on_disk, whole_lines_of(tried, c.before));
    files_.heal();
    EXPECT_EQ(error_of([&] { channels_.close_all(); }), 0);
    EXPECT_EQ(file_bytes(at("work.out")), on_disk);
    EXPECT_EQ(error_of([&] { channels_.write_line(2, "x"); }), err::kBadFileNameOrNumber);
  }
}

// Appending never cuts below what the file held before: a line that does not
// fit leaves it as it was, a part of a line at its end included.
TEST_F(TextChannelFaultTest, AnAppendThatDoesNotFitLeavesTheFileAsItWas) {
  for (const std::string before : {"first\r\nsecond\r\n", "first\r\npart", ""}) {
    SCOPED_TRACE(before);
    put_file(at("empty.sub"), before);
    files_.heal();
    files_.fail(
        {.call = "write_at", .error = ENOSPC, .name = "empty.sub", .count = 0, .partial = 3});
    const int error = error_of([&] {
      channels_.open("\\empty.sub", 2, ChannelMode::Append);
      channels_.write_line(2, std::string(5000, 'x'));
      channels_.close(2);
    });
    EXPECT_EQ(error, err::kDiskFull);
    EXPECT_EQ(file_bytes(at("empty.sub")), before);
  }
}

// A close whose last block the disk refuses still frees its channel; the
// end of the run, run again after each failure, gets further each time.
TEST_F(TextChannelFaultTest, CloseThatFailsAtTheEndFreesItsChannel) {
  channels_.open("\\work.out", 1, ChannelMode::Output);
  channels_.open("\\empty.sub", 2, ChannelMode::Output);
  channels_.write_line(1, "buffered");
  channels_.write_line(2, "also buffered");
  files_.fail({.call = "write_at", .error = EDQUOT, .count = 0});
  int failures = 0;
  while (error_of([&] { channels_.close_all(); }) == err::kDiskFull) ASSERT_LE(++failures, 2);
  EXPECT_EQ(failures, 2);
  EXPECT_EQ(error_of([&] { channels_.write_line(1, "x"); }), err::kBadFileNameOrNumber);
  EXPECT_EQ(error_of([&] { channels_.write_line(2, "x"); }), err::kBadFileNameOrNumber);
}

// Opening, reading and writing on a disk that refuses ends with the number
// of the refusal and of what was being done, and a file that was there
// keeps its contents.
TEST_F(TextChannelFaultTest, ARefusalEndsWithItsNumberAndKeepsTheFile) {
  struct Case {
    const char* label;
    HookedFileSystem::Fault fault;
    ChannelMode mode;
    bool writes;
    int error;
  } cases[] = {
      {"write-protected disk, Output",
       {.call = "open_at", .error = EROFS, .name = "work.tmp", .count = 0},
       ChannelMode::Output,
       false,
       err::kPermissionDenied},
      {"write-protected disk, Append",
       {.call = "open_at", .error = EROFS, .name = "work.tmp", .count = 0},
       ChannelMode::Append,
       false,
       err::kPermissionDenied},
      {"locked file, Input",
       {.call = "open_at", .error = EAGAIN, .name = "work.tmp", .count = 0},
       ChannelMode::Input,
       false,
       err::kPermissionDenied},
      {"device error reading",
       {.call = "read_at", .error = EIO, .name = "work.tmp", .count = 0},
       ChannelMode::Input,
       false,
       err::kDeviceIoError},
      {"drive not ready reading",
       {.call = "read_at", .error = ENOMEDIUM, .name = "work.tmp", .count = 0},
       ChannelMode::Input,
       false,
       err::kDiskNotReady},
      {"file too large writing",
       {.call = "write_at", .error = EFBIG, .name = "work.tmp", .count = 0},
       ChannelMode::Output,
       true,
       err::kDiskFull},
      {"device fault writing",
       {.call = "write_at", .error = EREMOTEIO, .name = "work.tmp", .count = 0},
       ChannelMode::Append,
       true,
       err::kDeviceFault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TearDown();
    SetUp();
    put_file(at("work.tmp"), "kept\r\n");
    files_.fail(c.fault);
    const int error = error_of([&] {
      channels_.open("\\work.tmp", 2, c.mode);
      if (c.mode == ChannelMode::Input) {
        (void)channels_.read_line(2);
      } else if (c.writes) {
        channels_.write_line(2, "more");
      }
      channels_.close(2);
    });
    EXPECT_EQ(error, c.error);
    EXPECT_GT(files_.failures(), 0);
    files_.heal();
    EXPECT_EQ(error_of([&] { channels_.close_all(); }), 0);
    if (c.mode == ChannelMode::Append || c.mode == ChannelMode::Input) {
      EXPECT_EQ(file_bytes(at("work.tmp")), "kept\r\n");
    } else {
      EXPECT_TRUE(file_bytes(at("work.tmp")) == "kept\r\n" || file_bytes(at("work.tmp")).empty())
          << file_bytes(at("work.tmp"));
    }
  }
}

}  // namespace
}  // namespace voidscan
