#include "textfile/text_channel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/console_session.h"
#include "console/termination.h"
#include "textfile/text_channel_test.h"

namespace voidscan {
namespace {

namespace fs = std::filesystem;

// The cases fix these rules: CR ends a line and an LF right after it is swallowed; an LF elsewhere
// is data, and so is a CR that follows such an LF; NUL bytes are dropped; byte 0x1a ends the data
// wherever it stands. A last line without CR still counts, while an empty file has no lines.
TEST_F(TextChannelTest, ReadsLinesByTheFramingRules) {
  using Lines = std::vector<std::string>;
  // Kept as a string of its own because a hex escape takes in every hex digit that follows:
  // written in one literal, the "C" or "A" after it would become part of the escape.
  const std::string mark = "\x1a";
  const std::string long_line(511, 'x');  // its CR ends a 512-byte block, the LF starts the next
  // Its line end, or the byte after it, starts the second block of an Input channel.
  const std::string big_line(TextChannels::kInputBlock - 1, 'x');
  struct Case {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"A\r\nBB\r\nCCC\r\n", {"A", "BB", "CCC"}},
      {"A\r\nlast", {"A", "last"}},
      {"A\r\nB\r\n\x1a", {"A", "B"}},
      {"A\r\nB" + mark + "C\r\n", {"A", "B"}},
      {"", {}},
      {mark + "A\r\n", {}},
      {"A\nB\r\n", {"A\nB"}},
      {"A\n\rB\r\n", {"A\n\rB"}},
      {"A\rB\r\n", {"A", "B"}},
      {"A\r\r\n", {"A", ""}},
      {std::string("A\0B\r\n", 5), {"AB"}},
      {"A\r\n\r\nB\r\n", {"A", "", "B"}},
      {long_line + "\r\ny\r\n", {long_line, "y"}},
      {std::string(600, 'z') + mark + "after\r\n", {std::string(600, 'z')}},
      // Around the end of the first block an Input channel reads.
      {big_line + "\r\ny\r\n", {big_line, "y"}},
      {big_line + "\n\rB\r\n", {big_line + "\n\rB"}},
      {big_line + "\r\r\n", {big_line, ""}},
      {big_line + std::string("\0B\r\n", 4), {big_line + "B"}},
      {big_line + "\r" + mark + "C\r\n", {big_line}},
      {std::string(TextChannels::kInputBlock + 10, 'z') + mark + "after\r\n",
       {std::string(TextChannels::kInputBlock + 10, 'z')}},
      {"A\r\nB", {"A", "B"}},  // after longer files, on the block they left
  };
  for (const Case& c : cases) {
    put_file(at("work.tmp"), c.bytes);
    EXPECT_EQ(read_all(channels_, "\\work.tmp"), c.lines)
        << "bytes: " << ::testing::PrintToString(c.bytes.substr(0, 40));
    // Read into one string, each line replaces the one before.
    Lines into_one;
    // Starts non-empty so that a `read_line` that appended instead of replacing would show in the
    // first line.
    std::string line = "left over";
    channels_.open("\\work.tmp", 1, ChannelMode::Input);
    // The end test must come before each read, as reading with no data left is error 62.
    while (channels_.at_end(1) == 0) {
      channels_.read_line(1, line);
      into_one.push_back(line);
    }
    channels_.close(1);
    EXPECT_EQ(into_one, c.lines) << "bytes: " << ::testing::PrintToString(c.bytes.substr(0, 40));
  }
}

TEST_F(TextChannelTest, OutputLeavesExactlyTheLinesWritten) {
  // The old file is longer than the 890 bytes of the hundred lines below, so any old tail left
  // behind would show.
  put_file(at("work.out"), std::string(2000, 'o') + "\r\n");
  channels_.open("\\work.out", 2, ChannelMode::Output);
  // The old contents go only when the first block is written.
  EXPECT_EQ(file_bytes(at("work.out")).size(), 2002u);
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    const std::string line = "line " + std::to_string(i);
    channels_.write_line(2, line);
    expected += line + "\r\n";
  }
  end_with_empty_line_then_write_nothing(expected, false);
}

// Large blocks change only how the lines reach the file: whole 64 KiB blocks
// while the channel is open, exactly the lines written once it is closed.
TEST_F(TextChannelTest, LargeBlocksLeaveExactlyTheLinesWritten) {
  put_file(at("work.out"), std::string(2000, 'o') + "\r\n");
  channels_.open("\\work.out", 2, ChannelMode::Output);
  channels_.write_in_large_blocks(2);
  std::string expected;
  // Runs at least 100 bytes past three blocks (196608 bytes), so that a partial block is still in
  // the buffer when the loop ends.
  for (int i = 0; expected.size() < 3 * 64 * 1024 + 100; ++i) {
    const std::string line = "C:\\DIRECTORY " + std::to_string(i) + "\\";
    channels_.write_line(2, line);
    expected += line + "\r\n";
    // Before a full block is written the file may still hold its 2002 old bytes, which are no
    // multiple of 64 KiB and would fail the checks below.
    if (expected.size() < 64 * 1024) continue;
    const std::string on_disk = file_bytes(at("work.out"));
    ASSERT_EQ(on_disk.size() % (64 * 1024), 0u) << "after line " << i;
    ASSERT_EQ(on_disk, expected.substr(0, on_disk.size())) << "after line " << i;
  }
  EXPECT_NE(file_bytes(at("work.out")), expected);  // the last block is still held
  end_with_empty_line_then_write_nothing(expected, true);
}

TEST_F(TextChannelTest, AppendWritesFromTheEndOfTheData) {
  // The mark is at offset 3 of 204 bytes, ahead of the last 128, which start at offset 76. It is
  // not taken as the end there, so the new line goes after all 204 bytes.
  const std::string far_mark = std::string("A\r\n\x1a") + std::string(200, 'q');
  struct Case {
    const char* what;
    bool exists;
    std::string old_bytes;
    std::string expected;
  } cases[] = {
      {"missing file is created", false, "", "B\r\n"},
      {"empty file", true, "", "B\r\n"},
      {"old lines kept", true, "A\r\n", "A\r\nB\r\n"},
      {"mark overwritten", true, "A\r\n\x1a", "A\r\nB\r\n"},
      {"bytes behind the mark stay", true, "A\r\n\x1aXYZW", "A\r\nB\r\nZW"},
      {"mark before the last 128 bytes", true, far_mark, far_mark + "B\r\n"},
  };
  for (const Case& c : cases) {
    // Each case needs a file of its own, and the first needs none at all; removing a name that
    // does not exist is no error here.
    fs::remove(at("empty.sub"));
    if (c.exists) put_file(at("empty.sub"), c.old_bytes);
    channels_.open("\\empty.sub", 3, ChannelMode::Append);
    channels_.write_line(3, "B");
    channels_.close(3);
    EXPECT_EQ(file_bytes(at("empty.sub")), c.expected) << c.what;
  }
}

// Appends in a row to the file each one leaves kept: each takes the file's
// end as it then is, whether its last bytes came from the channel before it
// (a line of its own holding the mark) or from another writer since.
TEST_F(TextChannelTest, AppendsInARowFindTheEndOfTheDataEachTime) {
  const std::string long_line(150, 'L');
  struct Step {
    std::string outside;  // appended by another writer before the open
    std::string line;     // the channel's line
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string expected;
  } cases[] = {
      {"lines in a row", {{"", "A"}, {"", "B"}, {"", "C"}}, "A\r\nB\r\nC\r\n"},
      {"a line of the channel's own holds the mark",
       {{"", "A"}, {"", "B\x1aZ"}, {"", "C"}},
       "A\r\nBC\r\n\n"},
      {"the mark more than 128 bytes back stays behind",
       {{"", "\x1a" + long_line}, {"", "C"}},
       "\x1a" + long_line + "\r\nC\r\n"},
      {"another writer appended lines", {{"", "A"}, {"X\r\n", "B"}}, "A\r\nX\r\nB\r\n"},
      {"another writer appended a mark",
       {{"", long_line}, {"X\x1aYZ", "B"}, {"", "C"}},
       long_line + "\r\nXB\r\nC\r\n"},
  };
  for (const Case& c : cases) {
    fs::remove(at("empty.sub"));
    for (const Step& step : c.steps) {
      if (!step.outside.empty()) {
        std::ofstream out(at("empty.sub"), std::ios::binary | std::ios::app);
        out << step.outside;
      }
      channels_.open("\\empty.sub", 3, ChannelMode::Append);
      channels_.write_line(3, step.line);
      channels_.close(3);
    }
    EXPECT_EQ(file_bytes(at("empty.sub")), c.expected) << c.what;
  }
}

TEST_F(TextChannelTest, AlreadyOpenRules) {
  put_file(at("work.tmp"), "x\r\n");
  channels_.open("\\work.tmp", 1, ChannelMode::Input);
  // One file may be read on several channels, but not written while open.
  EXPECT_EQ(error_of([&] { channels_.open("\\WORK.TMP", 2, ChannelMode::Input); }), 0);
  EXPECT_EQ(error_of([&] { channels_.open("\\Work.Tmp", 3, ChannelMode::Output); }),
            err::kFileAlreadyOpen);
  // No directory X exists: the ".." is resolved within the name itself, otherwise this would be a
  // path error.
  EXPECT_EQ(error_of([&] { channels_.open("C:\\X\\..\\work.tmp", 3, ChannelMode::Append); }),
            err::kFileAlreadyOpen);
  // Here the channel number is what is taken, not the file: #2 is still reading work.tmp.
  EXPECT_EQ(error_of([&] { channels_.open("\\other", 2, ChannelMode::Output); }),
            err::kFileAlreadyOpen);
  channels_.close(2);
  channels_.close(2);  // a free channel: nothing happens
  EXPECT_EQ(error_of([&] { channels_.open("\\other", 2, ChannelMode::Output); }), 0);
  // The refused opens left channel #3 free.
  EXPECT_EQ(error_of([&] { channels_.open("\\third", 3, ChannelMode::Output); }), 0);
}

TEST_F(TextChannelTest, OperationsOnTheWrongChannel) {
  put_file(at("in"), "line\r\n");
  channels_.open("\\in", 1, ChannelMode::Input);
  channels_.open("\\out", 2, ChannelMode::Output);
  channels_.open("\\app", 4, ChannelMode::Append);
  std::string into;
  struct Case {
    const char* what;
    // Held as a function so that the call runs only inside `error_of` in the loop, once the
    // channels are open.
    std::function<void()> call;
    int error;
  } cases[] = {
      {"write on Input", [&] { channels_.write_line(1, "x"); }, err::kBadFileMode},
      {"end test on Output", [&] { channels_.at_end(2); }, err::kBadFileMode},
      {"read on Output", [&] { channels_.read_line(2); }, err::kInputPastEnd},
      {"read on a free channel", [&] { channels_.read_line(3); }, err::kBadFileNameOrNumber},
      {"write on a free channel", [&] { channels_.write_line(3, "x"); }, err::kBadFileNameOrNumber},
      {"end test on a free channel", [&] { channels_.at_end(3); }, err::kBadFileNameOrNumber},
      {"read on channel 0", [&] { channels_.read_line(0); }, err::kBadFileNameOrNumber},
      {"write on channel 256", [&] { channels_.write_line(256, "x"); }, err::kBadFileNameOrNumber},
      {"read into a string on Output", [&] { channels_.read_line(2, into); }, err::kInputPastEnd},
      {"read into a string on a free channel", [&] { channels_.read_line(3, into); },
       err::kBadFileNameOrNumber},
      {"large blocks on Input", [&] { channels_.write_in_large_blocks(1); }, err::kBadFileMode},
      {"large blocks on Append", [&] { channels_.write_in_large_blocks(4); }, err::kBadFileMode},
      {"large blocks on a free channel", [&] { channels_.write_in_large_blocks(3); },
       err::kBadFileNameOrNumber},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.call), c.error) << c.what;
  // The refused calls neither closed channel #1 nor consumed any of its data.
  EXPECT_EQ(channels_.read_line(1), "line");
}

// A failure of a channel names its file by its full DOS name, so that the
// end of the run can say which file it was; a failure of a channel number
// names none.
TEST_F(TextChannelTest, FailuresNameTheFileTheyConcern) {
  put_file(at("empty"), "");
  channels_.open("\\empty", 1, ChannelMode::Input);
  const auto subject_of = [](const std::function<void()>& call) -> std::string {
    try {
      call();
    } catch (const RunEnd& end) {
      return std::to_string(end.error) + " " + end.subject;
    }
    return "none";
  };
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string ends;
  } cases[] = {
      {"a missing file", [&] { channels_.open("\\nodelete.sub", 3, ChannelMode::Input); },
       "53 C:\\NODELETE.SUB"},
      {"a missing directory", [&] { channels_.open("\\no\\file", 3, ChannelMode::Output); },
       "76 C:\\NO\\FILE"},
      {"relative, from the root", [&] { channels_.open("gone.txt", 3, ChannelMode::Input); },
       "53 C:\\GONE.TXT"},
      {"a bad name", [&] { channels_.open("\\a\"b", 3, ChannelMode::Output); }, "64 \\a\"b"},
      {"reading past the end", [&] { channels_.read_line(1); }, "62 C:\\EMPTY"},
      {"already open for writing", [&] { channels_.open("\\EMPTY", 3, ChannelMode::Output); },
       "55 C:\\EMPTY"},
      {"a free channel", [&] { channels_.read_line(2); }, "52 "},
  };
  for (const Case& c : cases) EXPECT_EQ(subject_of(c.call), c.ends) << c.what;
}

TEST_F(TextChannelTest, EndOfRunClosesOpenChannels) {
  // The run's end closes the run's channels, as the program's entry has it.
  ConsoleSession session;  // standard handles not the terminal: no key wait
  session.end_hooks.add([&] { channels_.close_all(); });
  channels_.open("\\work.out", 2, ChannelMode::Output);
  // Both lines make 12 bytes, far below a 512-byte block, so they reach the file only if the end
  // hook closes the channel.
  channels_.write_line(2, "C:\\A");
  channels_.write_line(2, "C:\\B");
  RunEnd end;
  try {
    fatal_error(err::kFileNotFound);
  } catch (const RunEnd& e) {
    // Copied out so that the end sequence runs after the handler, as `fatal_error` leaves by
    // throwing.
    end = e;
  }
  EXPECT_EQ(run_end_sequence(end, session), 53);
  EXPECT_EQ(file_bytes(at("work.out")), "C:\\A\r\nC:\\B\r\n");
  EXPECT_EQ(error_of([&] { channels_.open("\\again", 2, ChannelMode::Output); }), 0);
}

}  // namespace
}  // namespace voidscan
