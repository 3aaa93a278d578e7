#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/termination.h"
#include "drive/dos_drive.h"
#include "drive/drive.h"
#include "host/host_file_system.h"
#include "textfile/text_channel.h"
#include "textfile/text_channel_test.h"

namespace voidscan {
namespace {

namespace fs = std::filesystem;

// Drive C: on a 64 KiB tmpfs, for the full and the write-protected disk.
class SmallDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_temp_dir();
    if (::mount("tmpfs", root_.c_str(), "tmpfs", 0, "size=64k") != 0) {
      fs::remove(root_);
      GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
    }
    mounted_ = true;
    dos_.set_drive(*Drive::open(files_, root_));
  }
  void TearDown() override {
    while (error_of([&] { channels_.close_all(); }) != 0) {
    }
    if (mounted_) {
      dos_.set_drive(Drive());
      ::umount(root_.c_str());
      fs::remove(root_);
    }
  }
  fs::path at(const std::string& name) const { return fs::path(root_) / name; }

  // Fills the rest of the disk with a file of its own.
  void fill_disk() {
    const int fd = ::open(at("filler").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string chunk(4096, 'f');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    ::close(fd);
  }

  std::string root_;
  bool mounted_ = false;
  LinuxFileSystem files_;
  DosDrive dos_{files_};
  TextChannels channels_{dos_};
};

TEST_F(SmallDiskTest, FullDiskKeepsEveryEarlierLine) {
  channels_.open("\\work.out", 2, ChannelMode::Output);
  std::string written;  // every line whose write_line returned
  std::string failing;
  int error = 0;
  for (int i = 0; error == 0; ++i) {
    std::string line = "C:\\DIRECTORY\\NUMBER " + std::to_string(i);
    error = error_of([&] { channels_.write_line(2, line); });
    if (error == 0)
      written += line + "\r\n";
    else
      failing = line + "\r\n";
  }
  EXPECT_EQ(error, err::kDiskFull);
  const std::string on_disk = file_bytes(at("work.out"));
  ASSERT_FALSE(on_disk.empty());
  EXPECT_EQ(on_disk, (written + failing).substr(0, on_disk.size()));
  // Only the failing block is lost, and the part of a line it held: the
  // file ends with a whole line.
  EXPECT_GT(on_disk.size() + 512 + failing.size(), written.size());
  EXPECT_EQ(on_disk.substr(on_disk.size() - 2), "\r\n");

  // The channel is already closed: the end of the run writes nothing more.
  EXPECT_EQ(error_of([&] { channels_.close_all(); }), 0);
  EXPECT_EQ(file_bytes(at("work.out")), on_disk);
  EXPECT_EQ(error_of([&] { channels_.write_line(2, "x"); }), err::kBadFileNameOrNumber);
}

// In large blocks a full disk is the same error 61: the file keeps what fit
// of the lines, the channel is closed and the rest dropped.
TEST_F(SmallDiskTest, FullDiskInLargeBlocksKeepsWhatFit) {
  channels_.open("\\work.out", 2, ChannelMode::Output);
  channels_.write_in_large_blocks(2);
  std::string tried;  // every line handed to write_line, the failing one included
  int error = 0;
  for (int i = 0; error == 0; ++i) {
    std::string line = "C:\\DIRECTORY\\NUMBER " + std::to_string(i);
    tried += line + "\r\n";
    error = error_of([&] { channels_.write_line(2, line); });
    ASSERT_LT(tried.size(), 1024u * 1024) << "a 64 KiB disk took a MiB";
  }
  EXPECT_EQ(error, err::kDiskFull);
  const std::string on_disk = file_bytes(at("work.out"));
  ASSERT_FALSE(on_disk.empty());
  EXPECT_EQ(on_disk, tried.substr(0, on_disk.size()));
  EXPECT_EQ(on_disk.substr(on_disk.size() - 2), "\r\n");
  EXPECT_EQ(error_of([&] { channels_.close_all(); }), 0);
  EXPECT_EQ(file_bytes(at("work.out")), on_disk);
  EXPECT_EQ(error_of([&] { channels_.write_line(2, "x"); }), err::kBadFileNameOrNumber);
}

// The report's way of writing: one line appended per open, of every length
// that can meet the disk's end. A line that does not fit leaves the file as
// it was before it, whatever its length.
TEST_F(SmallDiskTest, FullDiskWhileAppendingLeavesOnlyWholeLines) {
  for (const size_t length : {10u, 17u, 100u, 700u, 5000u}) {
    fs::remove(at("empty.sub"));
    fs::remove(at("filler"));
    std::string written;
    int error = 0;
    for (int i = 0; error == 0; ++i) {
      const std::string line = std::to_string(i) + std::string(length, 'x');
      error = error_of([&] {
        channels_.open("\\empty.sub", 2, i == 0 ? ChannelMode::Output : ChannelMode::Append);
        channels_.write_line(2, line);
        channels_.close(2);
      });
      if (error == 0) written += line + "\r\n";
      ASSERT_LT(written.size(), 1024u * 1024) << "a 64 KiB disk took a MiB";
    }
    EXPECT_EQ(error, err::kDiskFull) << length;
    EXPECT_EQ(file_bytes(at("empty.sub")), written) << length;
    EXPECT_EQ(error_of([&] { channels_.close_all(); }), 0);
  }
}

TEST_F(SmallDiskTest, CloseThatFailsAtTheEndFreesItsChannel) {
  channels_.open("\\work.out", 1, ChannelMode::Output);
  channels_.open("\\empty.sub", 2, ChannelMode::Output);
  channels_.write_line(1, "buffered");
  channels_.write_line(2, "also buffered");
  fill_disk();
  // The end hook is run again after each failure; each run must get further.
  int failures = 0;
  while (error_of([&] { channels_.close_all(); }) == err::kDiskFull) ASSERT_LE(++failures, 2);
  EXPECT_EQ(failures, 2);
  EXPECT_EQ(error_of([&] { channels_.write_line(1, "x"); }), err::kBadFileNameOrNumber);
  EXPECT_EQ(error_of([&] { channels_.write_line(2, "x"); }), err::kBadFileNameOrNumber);
}

TEST_F(SmallDiskTest, WriteProtectedDiskRefusesWriting) {
  put_file(at("work.tmp"), "kept\r\n");
  if (::mount(nullptr, root_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    GTEST_SKIP() << "cannot remount read-only (" << std::strerror(errno) << ")";
  }
  EXPECT_EQ(error_of([&] { channels_.open("\\work.out", 2, ChannelMode::Output); }),
            err::kPermissionDenied);
  EXPECT_EQ(error_of([&] { channels_.open("\\work.tmp", 2, ChannelMode::Output); }),
            err::kPermissionDenied);
  EXPECT_EQ(error_of([&] { channels_.open("\\work.tmp", 2, ChannelMode::Append); }),
            err::kPermissionDenied);
  EXPECT_EQ(read_all(channels_, "\\work.tmp"), std::vector<std::string>{"kept"});
}

}  // namespace
}  // namespace voidscan
