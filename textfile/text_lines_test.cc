#include "textfile/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/temp_drive.h"
#include "textfile/text_channel.h"

namespace voidscan {
namespace {

using Lines = std::vector<std::string>;

// What read_line gives, line after line, for a file holding `bytes`.
Lines channel_lines(TempDrive& drive, const std::string& bytes) {
  drive.write("lines.txt", bytes);
  TextChannels channels(drive.dos());
  channels.open("\\lines.txt", 1, ChannelMode::Input);
  Lines lines;
  while (channels.at_end(1) == 0) lines.push_back(channels.read_line(1));
  channels.close(1);
  return lines;
}

TEST(TextLinesTest, FramesAsAChannelReadsTheSameBytes) {
  TempDrive drive;
  const std::string block(511, 'x');  // a CR LF that straddles two 512-byte blocks
  struct Case {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\r\nB", {"A", "B"}},
      {"A\rB\r", {"A", "B"}},
      {"A\r\n\r\n", {"A", ""}},
      {"A\nB\n", {"A\nB\n"}},                // LF alone ends no line
      {"A\n\rB\r\n", {"A\n\rB"}},            // nor does LF CR
      {std::string("A\0B\r\n", 5), {"AB"}},  // NUL is dropped
      {std::string(1, '\0'), {""}},
      {"A\r\nB\x1A"
       "C\r\nD",
       {"A", "B"}},  // 1Ah ends the data
      {"\x1A"
       "A",
       {}},
      {block + "\r\nB", {block, "B"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_lines(c.bytes), c.lines) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(channel_lines(drive, c.bytes), c.lines) << ::testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace voidscan
