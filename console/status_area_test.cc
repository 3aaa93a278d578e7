#include "console/status_area.h"

#include <gtest/gtest.h>

#include "console/screen.h"
#include "console/test_keys.h"

namespace voidscan {
namespace {

// The longest directory path that keeps each message on its own row, and
// what one byte more does: the message moves to column 1 of the next row and
// its own row stays blank from its column on.
TEST(StatusAreaTest, LongestPathsThatFitTheirRow) {
  struct Case {
    Place place;
    const char* before;
    const char* after;
    size_t longest;
  } cases[] = {
      {kFindingPlace, "", " is Empty!", 66},
      {kQuestionPlace, "", " has been deleted!  Press any key to continue", 31},
      {kQuestionPlace, "", " has been NOT deleted!  Press any key to continue", 27},
      {kQuestionPlace, "Deleting ", "", 67},
      {kResultPlace, "", " has been deleted!", 58},
      {kResultPlace, "", " has been NOT deleted!", 54},
      {kResultPlace, "", " is protected!  Not deleting it!", 44},
  };
  Console screen;
  for (const Case& c : cases) {
    for (size_t length : {c.longest, c.longest + 1}) {
      screen.clear_screen();
      const std::string path = "C:\\" + std::string(length - 3, 'A');
      const std::string message = c.before + path + c.after;
      show_at(screen, c.place, message);
      const std::string own_row = screen.row_text(c.place.row).substr(c.place.column - 1);
      if (length == c.longest) {
        EXPECT_EQ(own_row.substr(0, message.size()), message) << message;
      } else {
        EXPECT_EQ(own_row, std::string(own_row.size(), ' ')) << message;
        EXPECT_EQ(screen.row_text(c.place.row + 1).substr(0, message.size()), message);
      }
    }
  }
}

TEST(StatusAreaTest, SeventyCharacterPathFillsTheRowBelowTheFindingPlace) {
  Console screen;
  screen.clear_screen();
  const std::string finding = "C:\\" + std::string(67, 'X') + " is Empty!";
  ASSERT_EQ(finding.size(), 80u);
  show_at(screen, kFindingPlace, finding);
  EXPECT_EQ(screen.row_text(8), std::string(80, ' '));
  EXPECT_EQ(screen.row_text(9), finding);
  EXPECT_EQ(screen.row(), 10);
}

TEST(StatusAreaTest, PreparingAPlaceReplacesTheOldMessageOnlyFromItsColumn) {
  Console screen;
  screen.clear_screen();
  screen.set_cursor(10, 1);
  screen.print_line("xxxx" + std::string(70, 'o'));
  show_at(screen, kQuestionPlace, "Deleting C:\\A");
  EXPECT_EQ(screen.row_text(10), "xxxxDeleting C:\\A" + std::string(63, ' '));
}

// A pass's heading replaces the row-5 text and reaches the terminal before
// the pass does anything else, however long that takes.
TEST(StatusAreaTest, HeadingReplacesRowFiveAndIsDrawnAtOnce) {
  testing_keys::CountingDisplay display;
  Console screen;
  screen.set_display(&display);
  screen.set_cursor(5, 1);
  screen.print_line(std::string(70, 'o'));
  show_heading(screen, "Pass #1:  Collecting Subdirectory Information ");
  EXPECT_EQ(screen.row_text(5),
            "Pass #1:  Collecting Subdirectory Information" + std::string(35, ' '));
  EXPECT_EQ(display.flushes, 1);
  EXPECT_EQ(screen.row(), 6);
}

}  // namespace
}  // namespace voidscan
