// The texts that end a stopped run ("*Break*", the error report, "Hit any key
// to return to system") are the system's plain output, which uses all 25
// rows: from a cursor on row 24 they go on to row 25. The real program in an
// 80x25 tmux pane, with the question pushed down to row 24 by answers that
// are "Redo from start".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/program_pane.h"

namespace voidscan::testing {
namespace {

constexpr std::string_view kQuestion = "Delete this Subdirectory [Y/N]?";
constexpr std::string_view kKeyWait = "Hit any key to return to system";
constexpr std::string_view kMalformed = "y,n";

class EndOfRunScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS_PANES_RUN();
    drive_.make_dirs({"X"});
  }

  // Whether the question waits at column 1 of `row` with nothing typed.
  static bool asked_on_row(TmuxSession& session, int row) {
    return session.wait_for([&](const std::vector<std::string>& rows) {
      const TmuxSession::Cursor at = session.cursor();
      return at.row == row && at.column == static_cast<int>(kQuestion.size()) + 2 &&
             rows[row - 1] == kQuestion && rows[row - 2] == "Redo from start";
    });
  }

  TempDrive drive_;
};

TEST_F(EndOfRunScreenTest, BreakAtAQuestionOnRow24WaitsForTheKeyOnRow25) {
  auto session = start_program(drive_, {"/I"});
  ASSERT_TRUE(session->wait_for(kQuestion)) << session->screen();
  // Each malformed answer puts the question three rows lower, until the
  // viewport scrolls it on row 24.
  for (int row = 13; row <= 24; row = row == 24 ? 25 : std::min(row + 3, 24)) {
    session->send_text(kMalformed);
    session->send_key("Enter");
    ASSERT_TRUE(asked_on_row(*session, row)) << row << "\n" << session->screen();
  }
  session->send_key("C-c");
  ASSERT_TRUE(session->wait_for([&](const std::vector<std::string>& rows) {
    return rows[24] == kKeyWait;
  })) << session->screen();
  EXPECT_EQ(session->rows()[23], std::string(kQuestion) + " *Break*") << session->screen();

  // The line break after the key scrolls the whole screen, as does the line
  // on standard error after it: the key wait moves up to row 23, the line
  // stands on row 24, and the shell goes on at row 25.
  ASSERT_EQ(session->type_until_exit("x"), 130) << session->screen();
  EXPECT_EQ(session->prompt_row(), 25) << session->screen();
  EXPECT_EQ(session->rows()[22], kKeyWait) << session->screen();
  EXPECT_EQ(session->rows()[23], "voidscan: *Break* (130)") << session->screen();
  EXPECT_EQ(session->check_terminal_usable(), "") << session->stty_after();
  EXPECT_TRUE(drive_.exists("X"));
}

TEST_F(EndOfRunScreenTest, ErrorReportAfterAQuestionOnRow24IsWrittenOnRow25) {
  // Answers from a file: malformed ones until the question stands on row 24,
  // then the end of the input at the question, an error without a key wait.
  const std::string answers = drive_.path() + ".answers";
  {
    std::FILE* file = std::fopen(answers.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    for (int i = 0; i < 8; ++i) std::fprintf(file, "%s\r\n", std::string(kMalformed).c_str());
    std::fclose(file);
  }
  struct RemoveAtEnd {
    std::string path;
    ~RemoveAtEnd() { std::remove(path.c_str()); }
  } answers_guard{answers};
  PaneRun run;
  run.stdin_file = answers;
  auto session = start_program(drive_, {"/I"}, run);
  ASSERT_EQ(session->wait_exit(), 62) << session->screen();
  // The report's line break went from row 24 to row 25, the one after it
  // and the line on standard error each scrolled every row: the last
  // question on row 22, the report on row 23, the line on row 24, the shell
  // on row 25.
  EXPECT_EQ(session->prompt_row(), 25) << session->screen();
  const std::vector<std::string> rows = session->rows();
  EXPECT_EQ(rows[21], kQuestion) << session->screen();
  EXPECT_EQ(rows[22].rfind("Input past end of file in module VOIDSCAN at address ", 0), 0u)
      << session->screen();
  EXPECT_EQ(rows[23], "voidscan: standard input: Input past end of file (62)") << session->screen();
  EXPECT_EQ(session->check_terminal_usable(), "") << session->stty_after();
  EXPECT_TRUE(drive_.exists("X"));
}

}  // namespace
}  // namespace voidscan::testing
