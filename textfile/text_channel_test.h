// For the unit tests of the text channels: files on a fresh temporary
// directory, read and written the way the program does.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "console/termination.h"
#include "drive/dos_drive.h"
#include "drive/drive.h"
#include "host/host_file_system.h"
#include "textfile/text_channel.h"

namespace voidscan {

inline std::string make_temp_dir() {
  std::string templ = (std::filesystem::temp_directory_path() / "voidscan-channel-XXXXXX").string();
  EXPECT_NE(::mkdtemp(templ.data()), nullptr);
  return templ;
}

inline void put_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The error number the call ends the run with; 0 when it returns.
inline int error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const RunEnd& end) {
    EXPECT_TRUE(end.stopped);
    return end.error;
  }
  return 0;
}

// Drive C: on a fresh temporary directory, every channel free.
class TextChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_temp_dir();
    use_drive();
  }
  void TearDown() override {
    while (error_of([&] { channels_.close_all(); }) != 0) {
    }
    std::filesystem::remove_all(root_);
  }
  void use_drive() { dos_.set_drive(*Drive::open(files_, root_)); }
  std::filesystem::path at(const std::string& name) const {
    return std::filesystem::path(root_) / name;
  }
  // Ends the Output channel 2 on work.out with an empty line and checks that
  // the file holds `expected` and that line; then opens it for Output again
  // (in large blocks or not) and closes it with nothing written: the old
  // contents go at the close.
  void end_with_empty_line_then_write_nothing(std::string expected, bool large_blocks) {
    channels_.write_line(2, "");
    expected += "\r\n";
    channels_.close(2);
    EXPECT_EQ(file_bytes(at("work.out")), expected);
    channels_.open("\\work.out", 2, ChannelMode::Output);
    if (large_blocks) channels_.write_in_large_blocks(2);
    channels_.close(2);
    EXPECT_EQ(file_bytes(at("work.out")), "");
  }
  // One line appended to the report, as a finding is: opened, written, closed.
  void append(const std::string& line) {
    channels_.open("\\empty.sub", 2, ChannelMode::Append);
    channels_.write_line(2, line);
    channels_.close(2);
  }

  std::string root_;
  LinuxFileSystem files_;
  DosDrive dos_{files_};
  TextChannels channels_{dos_};
};

// Reads the whole file on channel #1 the way the program does, checking that
// the end test looks ahead without consuming.
inline std::vector<std::string> read_all(TextChannels& channels, const std::string& name) {
  std::vector<std::string> lines;
  channels.open(name, 1, ChannelMode::Input);
  while (channels.at_end(1) == 0) {
    EXPECT_EQ(channels.at_end(1), 0);
    lines.push_back(channels.read_line(1));
  }
  EXPECT_EQ(channels.at_end(1), -1);
  EXPECT_EQ(error_of([&] { channels.read_line(1); }), err::kInputPastEnd);
  EXPECT_EQ(channels.at_end(1), -1);
  channels.close(1);
  return lines;
}

}  // namespace voidscan
