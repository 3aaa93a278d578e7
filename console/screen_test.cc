/*
 * Checks what the Console does to its grid, cursor and redirected stream by driving its public
 * calls and reading back row_text, row and column, or the bytes a sink collected. Where the
 * picture matters, whole 80-column rows are compared, so a stray cell shows as well as a missing
 * one. Two kinds of scrolling are kept apart: the line end of print_line moves rows 1 to 24 and
 * leaves row 25 alone, while plain output moves all 25. No Display is attached, so the grid alone
 * is examined.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/termination.h"

namespace voidscan {
namespace {

// The letters cycle so that a lost or shifted byte shows. A shorter pattern is a prefix of a
// longer one, and byte 81 is 'C' (80 % 26 = 2), so a second row differs from the first.
std::string pattern(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

std::string blank_row() { return std::string(Console::kWidth, ' '); }

// One print_line from (row, column). With column 5 there are 80 - 5 + 1 = 76 cells left: 76 bytes
// stay on the row, 77 start at column 1 of the next.
struct FitCase {
  const char* name;
  int row, column, length;
  int text_row, text_column;  // where the text must start
  int end_row, end_column;    // the cursor afterwards
};

class FitRuleTest : public ::testing::TestWithParam<FitCase> {};

// The text starts where the fit rule puts it, runs on across rows with the
// deferred wrap, and nothing else on the screen changes.
TEST_P(FitRuleTest, TextLandsWhereItFitsAndCursorFollows) {
  const FitCase& c = GetParam();
  Console screen;
  screen.clear_screen();
  screen.set_cursor(c.row, c.column);
  screen.print_line(pattern(c.length));

  // A picture worked out apart from the Console: blank rows plus the text laid from the expected
  // start.
  std::vector<std::string> expected(Console::kHeight, blank_row());
  int r = c.text_row;
  int col = c.text_column;
  for (char ch : pattern(c.length)) {
    // Wraps before a byte is placed, not after, so 80 bytes from column 1 never touch the next
    // row.
    if (col > Console::kWidth) {
      ++r;
      col = 1;
    }
    expected[r - 1][col - 1] = ch;
    ++col;
  }
  for (int row = 1; row <= Console::kHeight; ++row) {
    EXPECT_EQ(screen.row_text(row), expected[row - 1]) << "row " << row;
  }
  EXPECT_EQ(screen.row(), c.end_row);
  EXPECT_EQ(screen.column(), c.end_column);
}

// HundredFromColumn5 traced: 100 bytes exceed the 76 free cells, so the text starts on row 11,
// fills its 80 cells, puts 20 on row 12, and the line end leaves the cursor at row 13.
INSTANTIATE_TEST_SUITE_P(PrintLine, FitRuleTest,
                         ::testing::Values(
                             // 28-character path and 49-character message: 77 do not fit in the
                             // 76 cells from column 5.
                             FitCase{"PathAndMessageFromColumn5", 10, 5, 77, 11, 1, 12, 1},
                             FitCase{"ExactlyTheRestOfTheRow", 10, 5, 76, 10, 5, 11, 1},
                             FitCase{"HundredFromColumn5", 10, 5, 100, 11, 1, 13, 1},
                             FitCase{"EightyFromColumn1", 10, 1, 80, 10, 1, 11, 1},
                             FitCase{"HundredFromColumn1", 10, 1, 100, 10, 1, 12, 1},
                             FitCase{"EmptyTextOnlyEndsTheLine", 10, 5, 0, 10, 5, 11, 1}),
                         [](const ::testing::TestParamInfo<FitCase>& info) {
                           // The name becomes part of the test's name, so googletest needs it
                           // unique and made of letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// Marks rows with their own number so that moves can be seen.
void mark_rows(Console& screen) {
  screen.clear_screen();
  for (int row = 1; row <= Console::kHeight; ++row) {
    // Placing the cursor for each row avoids print_line, whose line end on rows 24 and 25 would
    // scroll the marks already written.
    screen.move_cursor(row, 1);
    for (char ch : "row " + std::to_string(row)) screen.put_byte(static_cast<uint8_t>(ch));
  }
}

std::string marked(int row) {
  std::string text = "row " + std::to_string(row);
  return text + std::string(Console::kWidth - text.size(), ' ');
}

TEST(ConsoleScroll, LineEndOnRow24ScrollsViewportAndLeavesRow25) {
  Console screen;
  mark_rows(screen);
  screen.set_cursor(24, 1);
  // An empty text writes no cell, so what moves here is due to the line end alone.
  screen.print_line("");
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(screen.row_text(row), marked(row + 1));
  EXPECT_EQ(screen.row_text(24), blank_row());
  EXPECT_EQ(screen.row_text(25), marked(25));
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(screen.column(), 1);
}

TEST(ConsoleScroll, PrintLineOnRow25KeepsTextThereAndScrollsViewport) {
  Console screen;
  mark_rows(screen);
  screen.set_cursor(25, 1);
  screen.clear_to_end_of_row();
  screen.print_line("last row");
  // The text is written on row 25 first; the line end then scrolls only rows 1 to 24 and takes the
  // cursor up to row 24.
  EXPECT_EQ(screen.row_text(25), "last row" + std::string(72, ' '));
  EXPECT_EQ(screen.row_text(1), marked(2));
  EXPECT_EQ(screen.row_text(24), blank_row());
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(screen.column(), 1);
}

TEST(ConsoleScroll, TwentyLinesFromRow5ScrollTheFirstBannerRowAway) {
  Console screen;
  screen.clear_screen();
  for (int i = 1; i <= 4; ++i) screen.print_line("banner " + std::to_string(i));
  screen.set_cursor(5, 1);
  screen.clear_to_end_of_row();
  // Help 1 lands on row 5 and help 20 on row 24, whose line end causes the one scroll. Banner 1 is
  // lost and help 1 ends on row 4.
  for (int i = 1; i <= 20; ++i) screen.print_line("help " + std::to_string(i));

  auto padded = [](const std::string& text) {
    return text + std::string(Console::kWidth - text.size(), ' ');
  };
  for (int row = 1; row <= 3; ++row) {
    EXPECT_EQ(screen.row_text(row), padded("banner " + std::to_string(row + 1)));
  }
  for (int row = 4; row <= 23; ++row) {
    EXPECT_EQ(screen.row_text(row), padded("help " + std::to_string(row - 3)));
  }
  EXPECT_EQ(screen.row_text(24), blank_row());
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(screen.column(), 1);
}

// Plain output (the end-of-run texts) is the system's teletype: it goes on
// to row 25 and scrolls all 25 rows from there, where print_line's line end
// keeps to the viewport.
TEST(ConsolePlainOutput, UsesAllTwentyFiveRows) {
  struct Case {
    const char* name;
    int row, column;
    std::string bytes;
    // What rows (from 1) hold afterwards, blanks after the text; each row N
    // shows "row N" at column 1 before.
    std::vector<std::pair<int, std::string>> rows;
    int end_row, end_column;
  };
  // In the first case CR and LF lead to column 1 of row 25, where "Hit" overwrites "row" and
  // leaves " 25" standing. In the wrap case 'a' takes column 80 and only 'b' forces the scroll, so
  // 'a' is found on row 24 afterwards.
  const Case cases[] = {
      {"LineBreakOnRow24GoesToRow25", 24, 7, "\r\nHit", {{24, "row 24"}, {25, "Hit 25"}}, 25, 4},
      {"LineBreakOnRow25ScrollsEveryRow",
       25,
       7,
       "\r\nX",
       {{1, "row 2"}, {23, "row 24"}, {24, "row 25"}, {25, "X"}},
       25,
       2},
      {"LineFeedAloneKeepsTheColumn", 24, 7, "\nX", {{24, "row 24"}, {25, "row 25X"}}, 25, 8},
      {"WrapOnRow25ScrollsEveryRow",
       25,
       80,
       "ab",
       {{24, "row 25" + std::string(73, ' ') + "a"}, {25, "b"}},
       25,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console screen;
    screen.clear_screen();
    for (int row = 1; row <= Console::kHeight; ++row) {
      screen.set_cursor(row, 1);
      const std::string mark = "row " + std::to_string(row);
      for (char ch : mark) screen.put_byte(static_cast<uint8_t>(ch));
    }
    screen.set_cursor(c.row, c.column);
    screen.write_plain(c.bytes);
    for (const auto& [row, text] : c.rows) {
      // Text and remainder are compared separately, so leftovers of an earlier mark to the right
      // of the text fail too.
      EXPECT_EQ(screen.row_text(row).substr(0, text.size()), text) << "row " << row;
      EXPECT_EQ(screen.row_text(row).substr(text.size()),
                std::string(Console::kWidth - text.size(), ' '))
          << "row " << row;
    }
    EXPECT_EQ(screen.row(), c.end_row);
    EXPECT_EQ(screen.column(), c.end_column);
  }
}

TEST(ConsoleSetCursor, AcceptsEveryCellUpToRow25) {
  Console screen;
  // Row 25 is outside the scrolling viewport but still a valid cursor target.
  for (auto [row, column] : {std::pair{25, 1}, {1, 1}, {24, 80}, {25, 80}}) {
    screen.set_cursor(row, column);
    EXPECT_EQ(screen.row(), row);
    EXPECT_EQ(screen.column(), column);
  }
}

TEST(ConsoleSetCursor, OutOfRangeEndsRunWithIllegalFunctionCall) {
  // 256, -1 and 300 fail the byte check, the others the 25x80 geometry check; both end in the same
  // error. Column 81, which a full row leaves behind internally, is refused as an argument.
  const std::pair<int, int> bad[] = {{26, 1}, {0, 1}, {1, 81}, {1, 0}, {256, 1}, {-1, 1}, {1, 300}};
  for (auto [row, column] : bad) {
    SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
    Console screen;
    screen.set_cursor(3, 3);
    try {
      screen.set_cursor(row, column);
      // Reached only if set_cursor returns instead of throwing.
      ADD_FAILURE() << "accepted";
    } catch (const RunEnd& end) {
      EXPECT_TRUE(end.stopped);
      EXPECT_EQ(end.error, err::kIllegalFunctionCall);
    }
    // The arguments are checked before the cursor is assigned, so a refused call leaves it at 3,3.
    EXPECT_EQ(screen.row(), 3);
    EXPECT_EQ(screen.column(), 3);
  }
}

TEST(ConsoleClearToEndOfRow, BlanksFromCursorAndLeavesCursor) {
  struct Case {
    int column;
    std::string row_after;
  };
  const Case cases[] = {
      {1, blank_row()},
      {80, std::string(79, 'x') + " "},
      {5, "xxxx" + std::string(76, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("column " + std::to_string(c.column));
    Console screen;
    screen.clear_screen();
    screen.set_cursor(7, 1);
    // Exactly 80 bytes fill row 7 with a single line end, so row 8 stays blank and can show
    // whether the clearing spills over.
    screen.print_line(std::string(80, 'x'));
    screen.set_cursor(7, c.column);
    screen.clear_to_end_of_row();
    EXPECT_EQ(screen.row_text(7), c.row_after);
    EXPECT_EQ(screen.row_text(8), blank_row());
    EXPECT_EQ(screen.row(), 7);
    EXPECT_EQ(screen.column(), c.column);
  }
}

// Stores bytes as soon as they are written, so a test can read them without flushing the Console.
class RecordingSink : public OutputSink {
 public:
  void write(std::string_view bytes) override { written += bytes; }
  void flush() override {}
  std::string written;
};

TEST(ConsoleRedirected, PrintLineGoesToStreamWithCrLfAndFitRuleOnStreamColumns) {
  struct Case {
    const char* name;
    std::string before;  // plain output before the line
    int length;
    std::string expected;  // everything the stream gets
  };
  // After "abc" the stream column is 4, leaving 80 - 4 + 1 = 77 places: 77 bytes follow directly,
  // 78 get a CR LF first. Longer texts break after each 80 bytes if more follow, so 160 bytes give
  // two line ends, not three.
  const Case cases[] = {
      {"FromColumn1", "", 5, "ABCDE\r\n"},
      {"Empty", "", 0, "\r\n"},
      {"FitsAfterThreeBytes", "abc", 77, "abc" + pattern(77) + "\r\n"},
      {"DoesNotFitAfterThreeBytes", "abc", 78, "abc\r\n" + pattern(78) + "\r\n"},
      {"CrLfSetsColumnBack", "abc\r\n", 80, "abc\r\n" + pattern(80) + "\r\n"},
      {"LongerThanARow", "", 100, pattern(80) + "\r\n" + pattern(100).substr(80) + "\r\n"},
      {"TwoWholeRows", "", 160, pattern(80) + "\r\n" + pattern(160).substr(80) + "\r\n"},
      {"ThreeRowsAfterThreeBytes", "abc", 200,
       "abc\r\n" + pattern(80) + "\r\n" + pattern(200).substr(80, 80) + "\r\n" +
           pattern(200).substr(160) + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console screen;
    RecordingSink sink;
    screen.clear_screen();
    // Must precede write_plain: it resets the stream column to 1, and the bytes before the line
    // have to reach the sink and advance that column.
    screen.set_redirected_output(&sink);
    screen.write_plain(c.before);
    screen.print_line(pattern(c.length));
    EXPECT_EQ(sink.written, c.expected);
    // The screen is not written; the cursor stays.
    EXPECT_EQ(screen.row_text(1), blank_row());
    EXPECT_EQ(screen.row(), 1);
    EXPECT_EQ(screen.column(), 1);
  }
}

}  // namespace
}  // namespace voidscan
