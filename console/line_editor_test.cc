/*
 * Feeds keys one at a time to the line editor on a Console with a counting display, then checks
 * the text, the bells, the drawn cells and the cursor. A table covers the effect of short key
 * sequences; the tests after it cover the length limit, the redraw after a removal and a line that
 * wraps and scrolls. A line takes its origin from the Console cursor, so the cursor has to be set
 * before start_edit_line is called.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include "console/screen.h"
#include "console/test_keys.h"

namespace voidscan {
namespace {

using namespace testing_keys;

class LineEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_.set_display(&display_);
    screen_.clear_screen();
  }

  // Applies `keys` to a line that starts at row 1, column 1.
  EditLine edit(const std::vector<PcKey>& keys) {
    screen_.set_cursor(1, 1);
    EditLine line = start_edit_line(screen_);
    // Enter and the break keys return another outcome, so `keys` must hold neither. EXPECT_EQ only
    // records a mismatch, and the remaining keys are still applied.
    for (const PcKey& key : keys) EXPECT_EQ(apply_key(screen_, line, key), EditOutcome::kContinue);
    return line;
  }

  // Declared before the screen, which is given its address, so that it is destroyed after it.
  CountingDisplay display_;
  Console screen_;
};

// The low five bits make the control byte: 'r' (72h) becomes 12h and ']' (5Dh) becomes 1Dh. As
// that byte is not zero for the characters used here, apply_key goes by it and ignores the scan
// code.
PcKey ctrl(char letter) {
  return PcKey{static_cast<uint8_t>(letter & 0x1F), scan::of_char(letter)};
}

TEST_F(LineEditorTest, KeysOfTheEditLine) {
  struct Case {
    const char* name;
    std::vector<PcKey> keys;
    const char* text;
    int bells;
  } cases[] = {
      {"overwrite at home", typed("ab") + kHome + typed("x"), "xb", 0},
      {"insert at home", typed("ab") + kHome + kIns + typed("x"), "xab", 0},
      {"Home switches insert off", typed("ab") + kIns + kHome + typed("x"), "xb", 0},
      {"Ctrl-R is Ins", typed("ab") + kHome + ctrl('r') + typed("x"), "xab", 0},
      {"Ins twice", typed("ab") + kHome + kIns + kIns + typed("x"), "xb", 0},
      {"Del", typed("abc") + kLeft + kLeft + kDel, "ac", 0},
      {"Del at the end", typed("abc") + kDel, "abc", 0},
      {"Backspace", typed("abc") + kLeft + kBackspace, "ac", 0},
      {"Backspace at the start", typed("ab") + kHome + kBackspace, "b", 0},
      {"Backspace keeps insert", typed("abc") + kLeft + kIns + kBackspace + typed("x"), "axc", 0},
      {"Right at the end types a blank", typed("ab") + kHome + kRight + kRight + kRight, "ab ", 0},
      {"Ctrl-backslash is Right", typed("a") + ctrl('\\'), "a ", 0},
      {"Ctrl-] is Left", typed("ab") + ctrl(']') + typed("x"), "ax", 0},
      {"Ctrl-K home, Ctrl-N end", typed("ab") + ctrl('k') + typed("x") + ctrl('n') + typed("y"),
       "xby", 0},
      {"End", typed("ab") + kHome + kEnd + typed("c"), "abc", 0},
      {"Tab from the start", kTab + typed("b"), "        b", 0},
      {"Tab to the next multiple of 8", typed("a") + kTab + typed("b"), "a       b", 0},
      {"Tab at a multiple of 8", typed("abcdefgh") + kTab + typed("i"), "abcdefgh        i", 0},
      {"Tab keeps insert", typed("ab") + kHome + kIns + kTab, "        ab", 0},
      {"Esc erases the line", typed("abc") + kEsc + typed("d"), "d", 0},
      {"Ctrl-U erases the line", typed("abc") + kLeft + ctrl('u') + typed("d"), "d", 0},
      {"Ctrl-E erases to the end", typed("abcd") + kLeft + kLeft + ctrl('e'), "ab", 0},
      {"Ctrl-End erases to the end", typed("abcd") + kLeft + kLeft + kCtrlEnd, "ab", 0},
      {"Ctrl-Left to the previous word", typed("ab cd") + kCtrlLeft + typed("x"), "ab xd", 0},
      {"Ctrl-Left twice", typed("ab cd") + kCtrlLeft + kCtrlLeft + typed("x"), "xb cd", 0},
      {"Ctrl-B is Ctrl-Left", typed("ab,.cd") + ctrl('b') + typed("x"), "ab,.xd", 0},
      {"Ctrl-Right to the next word", typed("ab  cd") + kHome + kCtrlRight + typed("x"), "ab  xd",
       0},
      {"Ctrl-F past the last word", typed("ab") + kHome + ctrl('f') + typed("x"), "abx", 0},
      {"control bytes are typed", typed("a") + ctrl('a') + ctrl('z') + ctrl('q'), "a\x01\x1a\x11",
       0},
      {"no effect: Ctrl-T, F1", typed("a") + ctrl('t') + kF1, "a", 0},
      {"refused with the bell", typed("a") + kUp + kAltX + kShiftF1 + ctrl('g') + ctrl('l'), "a",
       5},
      {"Ctrl-2 and Shift-Tab refused", typed("a") + PcKey{0, scan::kCtrl2} + PcKey{0, scan::kTab},
       "a", 2},
      {"ignored extended keys", typed("a") + PcKey{0, 0x27} + PcKey{0, scan::kCtrlUp}, "a", 0},
  };
  for (const Case& c : cases) {
    // All cases run on one fixture, so the count starts again here; otherwise the five bells of
    // one case would be added to the next.
    display_.bells = 0;
    screen_.clear_screen();
    const EditLine line = edit(c.keys);
    EXPECT_EQ(line.text, c.text) << c.name;
    EXPECT_EQ(display_.bells, c.bells) << c.name;
  }
}

TEST_F(LineEditorTest, The256thByteIsRefusedWithTheBell) {
  // Exactly kMaxEditLength bytes: the last one is accepted at length 254, so no bell has sounded
  // yet.
  EditLine line = edit(typed(std::string(255, 'a')));
  EXPECT_EQ(display_.bells, 0);
  apply_key(screen_, line, typed("b")[0]);
  EXPECT_EQ(line.text, std::string(255, 'a'));
  EXPECT_EQ(display_.bells, 1);
  // Overwriting keeps the length and is still allowed; inserting is not.
  apply_key(screen_, line, kHome);
  apply_key(screen_, line, typed("x")[0]);
  EXPECT_EQ(line.text, "x" + std::string(254, 'a'));
  // The point is 1, inside the line, where overwrite mode would accept another byte. Insert mode
  // alone makes the next key lengthen the line and sound the second bell.
  apply_key(screen_, line, kIns);
  apply_key(screen_, line, typed("y")[0]);
  EXPECT_EQ(line.text, "x" + std::string(254, 'a'));
  EXPECT_EQ(display_.bells, 2);
}

TEST_F(LineEditorTest, RedrawCoversRemovedBytesWithBlanks) {
  screen_.set_cursor(3, 10);
  EditLine line = start_edit_line(screen_);
  for (const PcKey& key : typed("abcd") + kHome + kDel + kDel) apply_key(screen_, line, key);
  // Index 9 is column 10. Each Del redraws up to the length before it, 4 and then 3, so both
  // vacated cells end up blank.
  EXPECT_EQ(screen_.row_text(3).substr(9, 6), "cd    ");
  EXPECT_EQ(screen_.row(), 3);
  EXPECT_EQ(screen_.column(), 10);  // the insertion point
  // Without insert mode the control byte would replace the "c" instead of pushing "cd" to the
  // right.
  apply_key(screen_, line, kIns);
  apply_key(screen_, line, ctrl('a'));  // shown as the code page's symbol byte
  EXPECT_EQ(screen_.row_text(3).substr(9, 4),
            "\x01"
            "cd ");
}

TEST_F(LineEditorTest, LongLineWrapsAndScrollsTheViewport) {
  // Marks rows 1 to 24 with A to X, so that a scroll by one row shows as "B" at the top.
  for (int r = 1; r <= 24; ++r) {
    screen_.set_cursor(r, 1);
    screen_.put_byte(static_cast<uint8_t>('A' + r - 1));
  }
  // Ten cells are left on this row. Placing the cursor after the tenth byte gives offset 70 + 10 =
  // 80, which is row 25 and below the last scrolling row; the screen scrolls once and origin_row
  // drops from 24 to 23.
  screen_.set_cursor(24, 71);
  EditLine line = start_edit_line(screen_);
  for (const PcKey& key : typed(std::string(10, 'x') + std::string(5, 'y')))
    apply_key(screen_, line, key);
  // The first ten bytes fill row 24 to column 80 and the rest went onto a new
  // row 24 after a scroll; row 25 is untouched.
  EXPECT_EQ(screen_.row_text(1)[0], 'B');
  EXPECT_EQ(screen_.row_text(23).substr(70), std::string(10, 'x'));
  EXPECT_EQ(screen_.row_text(24).substr(0, 6), "yyyyy ");
  EXPECT_EQ(screen_.row_text(25), std::string(80, ' '));
  EXPECT_EQ(screen_.row(), 24);
  EXPECT_EQ(screen_.column(), 6);
  // Moving back over the wrap finds the bytes where they now are.
  apply_key(screen_, line, kHome);
  // Holds only because the scroll also moved origin_row; with the old origin Home would land on
  // row 24.
  EXPECT_EQ(screen_.row(), 23);
  EXPECT_EQ(screen_.column(), 71);
  apply_key(screen_, line, kIns);
  apply_key(screen_, line, typed("z")[0]);
  // The insertion shifts the whole line, so one redraw has to span both rows: "z" and nine "x"
  // fill row 23, and the tenth "x" crosses to the start of row 24.
  EXPECT_EQ(screen_.row_text(23).substr(70), "z" + std::string(9, 'x'));
  EXPECT_EQ(screen_.row_text(24).substr(0, 7), "xyyyyy ");
}

}  // namespace
}  // namespace voidscan
