// Directory names that a terminal would take for commands (escape sequences,
// C1 controls, bytes that are not UTF-8) reach the screen only as code page
// 437 glyphs: the real program in an 80x25 tmux pane on a temporary drive.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "run/fixed_screens.h"
#include "testsupport/program_pane.h"
#include "testsupport/run_helpers.h"

namespace voidscan::testing {
namespace {

// Octal escapes where a hexadecimal one would swallow the digit after it:
// \233 is 9Bh (C1 CSI), \235 9Dh (C1 OSC), \234 9Ch (C1 ST).
const std::vector<std::string> kHostileNames = {
    "\x1b[2J",            // ESC: clear the screen
    "\x1b]0;title\x07",   // ESC: set the window title
    "\2332J",             // C1 CSI: clear the screen
    "\23331m",            // C1 CSI: red text
    "\2350;c1title\234",  // C1 OSC ... ST: set the window title
    "\x85",               // C1 NEL: next line
    "\xff",               // never in UTF-8
    "\xc3",               // a UTF-8 lead byte alone
};

struct Locale {
  const char* lang;
  bool utf8;
};

class NamesScreenTest : public ::testing::TestWithParam<Locale> {
 protected:
  void SetUp() override {
    SKIP_UNLESS_PANES_RUN();
    for (const std::string& name : kHostileNames) drive_.make_dirs({name});
  }

  // What the title of a pane is as long as nothing sets it.
  static std::string untouched_title(TmuxSession& session) { return session.display("#{host}"); }

  TempDrive drive_;
};

TEST_P(NamesScreenTest, FindingsShowGlyphsAndTheTerminalActsOnNone) {
  const Locale locale = GetParam();
  PaneRun pane;
  pane.lang = locale.lang;
  auto session = start_program(drive_, {"/I"}, pane);
  const std::vector<std::string> empty = drive_.empty_directories();
  ASSERT_EQ(empty.size(), kHostileNames.size());
  for (const std::string& relative : empty) {
    SCOPED_TRACE(::testing::PrintToString(relative));
    // Only the finding and the prompt below the banner and the heading; the
    // cursor waits after the prompt.
    std::vector<std::string> expected;
    for (const std::string& line : banner_lines()) expected.push_back(shown_row(line, locale.utf8));
    expected.push_back("Pass #2:  Checking for empty Subdirectories (INTERACTIVE Mode)");
    expected.resize(25);
    expected[7] = "    " + shown_row(dos_path_of(relative) + " is Empty!", locale.utf8);
    expected[9] = "    Delete this Subdirectory [Y/N]?";
    ASSERT_TRUE(session->wait_for([&](const std::vector<std::string>& rows) {
      const TmuxSession::Cursor at = session->cursor();
      return rows == expected && at.row == 10 && at.column == 37;
    })) << session->screen();
    EXPECT_EQ(session->display("#{pane_title}"), untouched_title(*session));
    session->send_text("n");
    session->send_key("Enter");
  }
  ASSERT_EQ(session->wait_exit(), 0) << session->screen();
  EXPECT_EQ(session->prompt_row(), 6) << session->screen();
  EXPECT_EQ(session->display("#{pane_title}"), untouched_title(*session));
  EXPECT_EQ(drive_.empty_directories(), empty);
}

TEST_P(NamesScreenTest, TestModeReportsTheNamesAndLeavesTheScreenToTheProgram) {
  const Locale locale = GetParam();
  PaneRun pane;
  pane.lang = locale.lang;
  auto session = start_program(drive_, {"/T"}, pane);
  ASSERT_EQ(session->wait_exit(), 0) << session->screen();
  EXPECT_EQ(session->prompt_row(), 6) << session->screen();
  std::vector<std::string> rows = session->rows();
  rows[5].clear();
  EXPECT_EQ(rows, closing_screen_rows(locale.utf8)) << session->screen();
  EXPECT_EQ(session->display("#{pane_title}"), untouched_title(*session));
  EXPECT_EQ(session->check_terminal_usable(), "");

  // The report file holds the names' bytes as the findings show them.
  std::vector<std::string> expected;
  for (const std::string& relative : drive_.empty_directories())
    expected.push_back(dos_path_of(relative) + " is Empty!");
  EXPECT_EQ(crlf_lines(drive_.read_file("empty.sub")), expected);
}

INSTANTIATE_TEST_SUITE_P(Locales, NamesScreenTest,
                         ::testing::Values(Locale{"C.UTF-8", true}, Locale{"C", false}),
                         [](const ::testing::TestParamInfo<Locale>& info) {
                           return std::string(info.param.utf8 ? "Utf8" : "Ascii");
                         });

}  // namespace
}  // namespace voidscan::testing
