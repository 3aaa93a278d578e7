// Host names in UTF-8 as a user of a UTF-8 terminal reads them at the
// Interactive question: each character drawn as itself (a wide one in two
// columns), each run of characters filled with blanks to its bytes' cells
// so that the rest of the row keeps its columns; in the C locale every byte
// stays its ASCII stand-in. The real program in an 80x25 tmux pane.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "run/fixed_screens.h"
#include "testsupport/program_pane.h"
#include "testsupport/run_helpers.h"

namespace voidscan::testing {
namespace {

struct Name {
  const char* relative;  // on the drive
  const char* shown;     // the finding's path as a UTF-8 terminal shows it
};

// In the order the survey finds them (byte order of the names).
const Name kNames[] = {
    // Letters between the characters join the run; the blank ends it.
    {"MUSIC/\xC3\x9CN\xC3\x8F"
     "CODE ALBUM",
     "C:\\MUSIC\\\xC3\x9CN\xC3\x8F"
     "CODE   ALBUM"},
    // Two runs of two-byte characters, each filled to its cells.
    {"\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE/\xD0\x9E\xD1\x82\xD0\xBF\xD1\x83\xD1\x81\xD0\xBA",
     "C:\\\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE    \\\xD0\x9E\xD1\x82\xD0\xBF\xD1\x83\xD1\x81\xD0\xBA   "
     "   "},
    // Wide characters: two columns each, three cells each.
    {"\xE5\x86\x99\xE7\x9C\x9F", "C:\\\xE5\x86\x99\xE7\x9C\x9F  "},
};

class Utf8NamesScreenTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    SKIP_UNLESS_PANES_RUN();
    for (const Name& name : kNames) drive_.make_dirs({name.relative});
  }
  TempDrive drive_;
};

TEST_P(Utf8NamesScreenTest, NamesAtTheQuestionAreDrawnAsTheirCharacters) {
  const bool utf8 = GetParam();
  PaneRun pane;
  pane.lang = utf8 ? "C.UTF-8" : "C";
  auto session = start_program(drive_, {"/I"}, pane);
  const std::vector<std::string> empty = drive_.empty_directories();
  ASSERT_EQ(empty.size(), std::size(kNames));
  for (size_t i = 0; i < std::size(kNames); ++i) {
    const Name& name = kNames[i];
    ASSERT_EQ(empty[i], name.relative);
    SCOPED_TRACE(name.shown);
    const std::string path = dos_path_of(name.relative);
    std::vector<std::string> expected;
    for (const std::string& line : banner_lines()) expected.push_back(shown_row(line, utf8));
    expected.push_back("Pass #2:  Checking for empty Subdirectories (INTERACTIVE Mode)");
    expected.resize(25);
    expected[7] = "    " + (utf8 ? std::string(name.shown) + " is Empty!"
                                 : shown_row(path + " is Empty!", false));
    expected[9] = "    Delete this Subdirectory [Y/N]?";
    ASSERT_TRUE(session->wait_for([&](const std::vector<std::string>& rows) {
      const TmuxSession::Cursor at = session->cursor();
      return rows == expected && at.row == 10 && at.column == 37 && at.visible;
    })) << session->screen();
    // The answer goes where the cursor stands.
    session->send_text("n");
    ASSERT_TRUE(session->wait_for([&](const std::vector<std::string>& rows) {
      const TmuxSession::Cursor at = session->cursor();
      return rows[9] == "    Delete this Subdirectory [Y/N]? n" && at.column == 38;
    })) << session->screen();
    session->send_key("Enter");
  }
  ASSERT_EQ(session->wait_exit(), 0) << session->screen();
  EXPECT_EQ(session->check_terminal_usable(), "");
  EXPECT_EQ(drive_.empty_directories(), empty);
}

// The report keeps the names' bytes whatever the screen shows.
TEST_P(Utf8NamesScreenTest, TheReportHoldsTheBytesOfTheNames) {
  PaneRun pane;
  pane.lang = GetParam() ? "C.UTF-8" : "C";
  auto session = start_program(drive_, {"/T"}, pane);
  ASSERT_EQ(session->wait_exit(), 0) << session->screen();
  std::vector<std::string> expected;
  for (const std::string& relative : drive_.empty_directories())
    expected.push_back(dos_path_of(relative) + " is Empty!");
  EXPECT_EQ(crlf_lines(drive_.read_file("empty.sub")), expected);
}

// A finding too long for its row wraps by bytes, so the bytes of one
// character may end one row and begin the next. The character is drawn
// whole on the row where its columns fit, and its other cells are blanks:
// the name reads as it is, with no glyph of a byte in it.
TEST(Utf8WrappedNamesScreenTest, ACharacterCutByTheWrapIsDrawnWhole) {
  SKIP_UNLESS_PANES_RUN();
  // "C:\" and the parent's 75 letters and the backslash fill 79 columns, so
  // the first character of each child begins at column 80.
  const std::string parent(75, 'a');
  struct Child {
    const char* name;
    const char* row9_end;  // column 80 of row 9 as shown (its blank is cut)
    const char* row10;     // row 10 as shown, up to " is Empty!"
  };
  const Child children[] = {
      // Two bytes, one column: drawn at column 80 where its lead byte is.
      {"\xD0\x96\xD1\x83\xD0\xBA", "\xD0\x96", " \xD1\x83\xD0\xBA   is Empty!"},
      // Three bytes, two columns: one cell at column 80 is too narrow, so it
      // is drawn in the two cells that begin row 10.
      {"\xE5\x86\x99\xE7\x9C\x9F", "", "\xE5\x86\x99\xE7\x9C\x9F  is Empty!"},
  };
  TempDrive drive;
  for (const Child& child : children) drive.make_dirs({parent + "/" + child.name});
  const std::vector<std::string> empty = drive.empty_directories();
  ASSERT_EQ(empty.size(), std::size(children));
  PaneRun pane;
  pane.lang = "C.UTF-8";
  auto session = start_program(drive, {"/I"}, pane);
  for (size_t i = 0; i < std::size(children); ++i) {
    const Child& child = children[i];
    ASSERT_EQ(empty[i], parent + "/" + child.name);
    SCOPED_TRACE(child.row10);
    const std::string row9 = "C:\\" + std::string(75, 'A') + "\\" + child.row9_end;
    ASSERT_TRUE(session->wait_for([&](const std::vector<std::string>& rows) {
      const TmuxSession::Cursor at = session->cursor();
      return rows[7].empty() && rows[8] == row9 && rows[9] == child.row10 &&
             rows[10] == "    Delete this Subdirectory [Y/N]?" && at.row == 11 && at.column == 37 &&
             at.visible;
    })) << session->screen();
    session->send_text("n");
    session->send_key("Enter");
  }
  ASSERT_EQ(session->wait_exit(), 0) << session->screen();
  EXPECT_EQ(session->check_terminal_usable(), "");
  EXPECT_EQ(drive.empty_directories(), empty);
}

INSTANTIATE_TEST_SUITE_P(Locales, Utf8NamesScreenTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Utf8" : "CLocale");
                         });

}  // namespace
}  // namespace voidscan::testing
