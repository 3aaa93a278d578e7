#include "console/keyboard.h"

#include <gtest/gtest.h>

#include "console/key_poll.h"
#include "console/screen.h"
#include "console/termination.h"
#include "console/test_keys.h"

namespace voidscan {
namespace {

using namespace testing_keys;

constexpr const char* kPrompt = "Delete this Subdirectory [Y/N]";

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_.set_display(&display_);
    screen_.clear_screen();
    keys_.watch(screen_);
    keyboard_.set_source(&keys_);
  }

  // input_line's run end; fails the test when it returned instead.
  RunEnd input_line_end() {
    try {
      const std::string item = keyboard_.input_line(kPrompt);
      ADD_FAILURE() << "returned " << item;
    } catch (const RunEnd& end) {
      return end;
    }
    return {};
  }

  std::string row_from(int row, int column) const {
    std::string text = screen_.row_text(row).substr(column - 1);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  CountingDisplay display_;
  TestKeySource keys_;
  Console screen_;
  Keyboard keyboard_{screen_};
};

TEST_F(KeyboardTest, AnswerAfterThePromptAndCursorOnTheNextRow) {
  screen_.set_cursor(10, 5);
  keys_.add(typed("y\r"));
  EXPECT_EQ(keyboard_.input_line(kPrompt), "y");
  EXPECT_EQ(row_from(10, 1), "    Delete this Subdirectory [Y/N]? y");
  EXPECT_EQ(screen_.row(), 11);
  EXPECT_EQ(screen_.column(), 1);
}

TEST_F(KeyboardTest, TypingStartsAfterThePromptQuestionMarkAndBlank) {
  screen_.set_cursor(10, 5);
  keys_.add(typed("n\r"));
  keyboard_.input_line(kPrompt);
  EXPECT_EQ(screen_.cell(10, 35).ch, '?');
  EXPECT_EQ(screen_.cell(10, 36).ch, ' ');
  EXPECT_EQ(screen_.cell(10, 37).ch, 'n');
}

TEST_F(KeyboardTest, MalformedAnswerRedoesFromStart) {
  screen_.set_cursor(10, 5);
  keys_.add(typed("y,n\r"));
  keys_.add(typed("y\r"));
  EXPECT_EQ(keyboard_.input_line(kPrompt), "y");
  EXPECT_EQ(row_from(10, 5), "Delete this Subdirectory [Y/N]? y,n");
  EXPECT_EQ(row_from(11, 1), "");
  EXPECT_EQ(row_from(12, 1), "Redo from start");
  EXPECT_EQ(row_from(13, 1), "Delete this Subdirectory [Y/N]? y");
  EXPECT_EQ(screen_.row(), 14);
  EXPECT_EQ(screen_.column(), 1);
}

TEST_F(KeyboardTest, EnterTakesTheWholeLineWhereverThePointIs) {
  screen_.set_cursor(10, 5);
  keys_.add(typed("yes") + std::vector<PcKey>{kHome, kEnter});
  EXPECT_EQ(keyboard_.input_line(kPrompt), "yes");
  // The cursor stayed at the point (row 10) when Enter was pressed.
  EXPECT_EQ(screen_.row(), 11);
}

TEST_F(KeyboardTest, EmptyLineIsTheEmptyItem) {
  keys_.add(kEnter);
  EXPECT_EQ(keyboard_.input_line(kPrompt), "");
}

TEST_F(KeyboardTest, CursorIsShownOnlyWhileAKeyIsAwaited) {
  keys_.type_only_at_waits();
  keys_.add({typed("a")[0], kIns, typed("b")[0], kLeft, kEnter});
  keyboard_.input_line(kPrompt);
  const std::vector<CursorShape> expected = {CursorShape::Underline, CursorShape::Underline,
                                             CursorShape::Block, CursorShape::Block,
                                             CursorShape::Underline};
  EXPECT_EQ(keys_.shapes_at_wait(), expected);
  EXPECT_EQ(screen_.cursor_shape(), CursorShape::Hidden);
  EXPECT_GE(display_.flushes, 5);  // the picture is drawn before each wait
}

TEST_F(KeyboardTest, CtrlCBreaksAfterTheTypedText) {
  for (PcKey breaker : {PcKey{0x03, 0x2E}, kCtrlBreakKey}) {
    screen_.clear_screen();
    screen_.set_cursor(10, 5);
    keys_.add(typed("yes") + std::vector<PcKey>{kHome, breaker} + typed("n\r"));
    const RunEnd end = input_line_end();
    EXPECT_TRUE(end.stopped);
    EXPECT_EQ(end.error, 0);
    EXPECT_EQ(row_from(10, 5), "Delete this Subdirectory [Y/N]? yes*Break*");
    EXPECT_EQ(keys_.waiting(), 0u) << "type-ahead discarded";
  }
}

TEST_F(KeyboardTest, PollKeyReportsWaitingKeysWithoutWaiting) {
  EXPECT_EQ(keyboard_.poll_key(), "");
  keys_.add({PcKey{0, 0x27}, kCtrlBreakKey});  // Alt-; and Ctrl-Break: consumed, not reported
  EXPECT_EQ(keyboard_.poll_key(), "");
  EXPECT_EQ(keys_.waiting(), 0u);
  keys_.add({PcKey{0, scan::kCtrlUp}, kF1, typed("a")[0]});
  EXPECT_EQ(keyboard_.poll_key(), std::string({'\0', '\x3B'}));
  EXPECT_EQ(keyboard_.poll_key(), "a");
  EXPECT_EQ(keyboard_.poll_key(), "");
  EXPECT_EQ(screen_.cursor_shape(), CursorShape::Hidden);
}

// Between two directories only a break typed ahead counts: it stops the run
// with "*Break*" at the cursor and the type-ahead gone; any other key stays
// typed ahead for the next prompt.
TEST_F(KeyboardTest, BetweenDirectoriesStopsOnlyForABreakTypedAhead) {
  struct Case {
    const char* name;
    std::vector<PcKey> keys;
    bool stops;
  } cases[] = {
      {"nothing typed", {}, false},
      {"an answer typed ahead", typed("y\r"), false},
      {"Ctrl-C", typed("y") + PcKey{0x03, 0x2E}, true},
      {"Ctrl-Break", typed("n") + kCtrlBreakKey, true},
  };
  for (const Case& c : cases) {
    screen_.clear_screen();
    screen_.set_cursor(8, 5);
    keys_.discard();
    keys_.add(c.keys);
    bool stopped = false;
    try {
      keyboard_.between_directories();
    } catch (const RunEnd& end) {
      stopped = end.stopped && end.error == 0;
    }
    EXPECT_EQ(stopped, c.stops) << c.name;
    EXPECT_EQ(row_from(8, 5), c.stops ? "*Break*" : "") << c.name;
    EXPECT_EQ(keys_.waiting(), c.stops ? 0u : c.keys.size()) << c.name;
  }
}

TEST(KeyPollTest, WhatEachKeyReports) {
  struct Case {
    PcKey key;
    std::string text;
  } cases[] = {
      {{'a', 0x1E}, "a"},
      {{0x0D, 0x1C}, "\r"},
      {{0x1B, 0x01}, "\x1b"},
      {{0x08, 0x0E}, "\b"},
      {{0x03, 0x2E}, "\x03"},  // Ctrl-C is an ordinary key here
      {{0x82, 0}, "\x82"},
      {{0, 0x3B}, {'\0', '\x3B'}},  // F1
      {{0, 0x86}, {'\0', '\x86'}},  // F12
      {{0, 0x54}, {'\0', '\x54'}},  // Shift-F1
      {{0, 0x71}, {'\0', '\x71'}},  // Alt-F10
      {{0, 0x8C}, {'\0', '\x8C'}},  // Alt-F12
      {{0, 0x2D}, {'\0', '\x2D'}},  // Alt-X
      {{0, 0x78}, {'\0', '\x78'}},  // Alt-1
      {{0, 0x82}, {'\0', '\x82'}},  // Alt-minus
      {{0, 0x83}, {'\0', '\x83'}},  // Alt-equals
      {{0, 0x47}, {'\0', '\x47'}},  // Home
      {{0, 0x53}, {'\0', '\x53'}},  // Del
      {{0, 0x48}, {'\0', '\x48'}},  // Up
      {{0, 0x73}, {'\0', '\x73'}},  // Ctrl-Left
      {{0, 0x84}, {'\0', '\x84'}},  // Ctrl-PgUp
      {{0, 0x72}, {'\0', '\x72'}},  // Ctrl-PrtSc
      {{0, 0x0F}, {'\0', '\x0F'}},  // Shift-Tab
      {{0, 0x03}, {'\0', '\x03'}},  // Ctrl-2
      {{0, 0}, ""},                 // Ctrl-Break
      {{0, 0x4C}, ""},              // keypad centre
      {{0, 0x27}, ""},              // Alt-;
      {{0, 0x01}, ""},              // Alt-Esc
      {{0, 0x0E}, ""},              // Alt-Backspace
      {{0, 0x1C}, ""},              // Alt-Enter
      {{0, 0x94}, ""},              // Ctrl-Tab
      {{0, 0x8D}, ""},              // Ctrl-Up
      {{0, 0x93}, ""},              // Ctrl-Del
      {{0, 0x9B}, ""},              // Alt-Left
  };
  for (const Case& c : cases) {
    EXPECT_EQ(poll_key_text(c.key), c.text) << int(c.key.ch) << "/" << int(c.key.scan);
  }
}

class RedirectedKeyboardTest : public KeyboardTest {
 protected:
  void SetUp() override {
    KeyboardTest::SetUp();
    keyboard_.set_source(&bytes_);
  }
  TestKeySource bytes_{/*redirected=*/true};
};

// CR and LF each end a line; CR LF is one line end; LF CR and CR CR are two.
// The lines as input_line gives them, then the key the poll takes after them.
struct LineEndCase {
  const char* bytes;
  std::vector<std::string> lines;
  std::string polled;
};

const LineEndCase kLineEndCases[] = {
    {"y\nn\nz", {"y", "n"}, "z"},             // yes(1)-style LF lines
    {"y\r\nn\r\nz", {"y", "n"}, "z"},         // CR LF is one line end
    {"y \r\n\r\nn\rz", {"y", "", "n"}, "z"},  // an empty CR LF line is still a line
    {"y\n\rn\rz", {"y", "", "n"}, "z"},       // LF CR: two line ends
    {"y\r\rz", {"y", ""}, "z"},
    {"y\r\nz", {"y"}, "z"},     // the poll skips the LF of CR LF too
    {"y\r\n\nz", {"y"}, "\n"},  // but not a second LF
};

void expect_line_ends(Keyboard& keyboard, KeySource& source, TestKeySource& keys) {
  for (const LineEndCase& c : kLineEndCases) {
    keyboard.set_source(&source);
    keys.add(typed(c.bytes));
    for (const std::string& line : c.lines) {
      EXPECT_EQ(keyboard.input_line(kPrompt), line) << c.bytes;
    }
    EXPECT_EQ(keyboard.poll_key(), c.polled) << c.bytes;
    while (keys.waiting() > 0) keys.poll();
  }
}

TEST_F(KeyboardTest, CrAndLfEachEndALineAndCrLfIsOneLineEnd) {
  expect_line_ends(keyboard_, keys_, keys_);
}

TEST_F(RedirectedKeyboardTest, CrAndLfEachEndALineAndCrLfIsOneLineEnd) {
  expect_line_ends(keyboard_, bytes_, bytes_);
}

TEST_F(RedirectedKeyboardTest, ExhaustedInputIsInputPastEndAtThePrompt) {
  bytes_.add(typed("y"));
  const RunEnd end = input_line_end();
  EXPECT_TRUE(end.stopped);
  EXPECT_EQ(end.error, err::kInputPastEnd);
}

// Input that never ends a line (NUL bytes, as /dev/zero gives them, or
// text) holds no answer once 32767 bytes have come without a line end; a
// line end at that bound still ends the line.
TEST_F(RedirectedKeyboardTest, NoLineEndWithinTheLongestStringIsInputPastEnd) {
  // A NUL byte of redirected input, as the byte source gives it.
  const auto nuls = [](size_t count) { return std::vector<PcKey>(count, PcKey{0, scan::kCtrl2}); };
  const struct Case {
    std::vector<PcKey> keys;
    int error;
  } cases[] = {
      {nuls(32767) + typed("\r"), 0},
      {typed(std::string(32767, 'y') + "\n"), 0},
      {nuls(32768) + typed("\r"), err::kInputPastEnd},
      {typed(std::string(40000, 'y') + "\r"), err::kInputPastEnd},
  };
  for (const Case& c : cases) {
    bytes_.add(c.keys);
    int error = 0;
    try {
      (void)keyboard_.input_line(kPrompt);
    } catch (const RunEnd& end) {
      error = end.error;
    }
    EXPECT_EQ(error, c.error) << c.keys.size();
    while (bytes_.waiting() > 0) bytes_.poll();
  }
}

TEST_F(RedirectedKeyboardTest, CtrlCByteBreaks) {
  bytes_.add(typed("y\x03n\r"));
  const RunEnd end = input_line_end();
  EXPECT_TRUE(end.stopped);
  EXPECT_EQ(end.error, 0);
}

TEST_F(RedirectedKeyboardTest, PollKeyTakesBytesAndEndsTheRunNormallyAtTheEnd) {
  bytes_.add(typed("\r"));
  bytes_.add(PcKey{0x00, 0});
  EXPECT_EQ(keyboard_.poll_key(), "\r");
  EXPECT_EQ(keyboard_.poll_key(), std::string(1, '\0'));
  try {
    keyboard_.poll_key();
    FAIL() << "no end";
  } catch (const RunEnd& end) {
    EXPECT_FALSE(end.stopped);
    EXPECT_EQ(end.error, 0);
  }
}

}  // namespace
}  // namespace voidscan
