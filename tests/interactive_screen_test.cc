// Interactive mode as a user sees it: the real program in an 80x25 tmux pane
// on a temporary drive, answers typed at the prompt, the key waits, and a
// break typed at the prompt.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/program_pane.h"

namespace voidscan::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPrompt = "Delete this Subdirectory [Y/N]? ";
// Long enough for a program that wrongly went on to show it; only used where
// the program must NOT change the screen.
constexpr std::chrono::milliseconds kStillWaiting{700};

std::string row_from_column_5(std::string_view text) { return "    " + std::string(text); }

// The prompt row as it shows with `typed` after the prompt (trailing blanks
// trimmed, as the pane capture gives rows).
std::string prompt_row(std::string_view typed, int column = 5) {
  std::string row = std::string(column - 1, ' ') + std::string(kPrompt) + std::string(typed);
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

class InteractiveScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_UNLESS_PANES_RUN(); }

  // Waits until `directory` is the finding on row 8 and the prompt on row 10
  // awaits an answer, with nothing typed yet.
  bool asked_about(TmuxSession& session, const std::string& directory) {
    return session.wait_for([&](const std::vector<std::string>& rows) {
      const TmuxSession::Cursor at = session.cursor();
      return rows[7] == row_from_column_5(directory + " is Empty!") && rows[9] == prompt_row("") &&
             at.row == 10 && at.column == 37 && at.visible;
    });
  }

  bool row_shows(TmuxSession& session, int row, const std::string& text,
                 std::chrono::milliseconds deadline = TmuxSession::kDefaultDeadline) {
    return session.wait_for(
        [&](const std::vector<std::string>& rows) { return rows[row - 1] == text; }, deadline);
  }

  TempDrive drive_;
};

TEST_F(InteractiveScreenTest, AnswersDecideWhatHappensToEachDirectory) {
  drive_.make_dirs({"A", "B", "C"});
  auto session = start_program(drive_, {"/I"});
  ASSERT_TRUE(asked_about(*session, "C:\\A")) << session->screen();

  // Refused answers bring the prompt back on row 10 with no message; keys
  // named as tmux names them, the others typed as they are.
  struct Refused {
    const char* what;
    std::vector<std::pair<bool, std::string>> keys;  // {named, key}
    const char* echoed;
  };
  const Refused refused[] = {
      {"x", {{false, "x"}}, "x"},
      {"yes", {{false, "yes"}}, "yes"},
      {"an empty line", {}, ""},
      {"a, b, Home, x", {{false, "ab"}, {true, "Home"}, {false, "x"}}, "xb"},
      {"y and a double quote", {{false, "y\""}}, "y\""},
  };
  for (const Refused& answer : refused) {
    SCOPED_TRACE(answer.what);
    for (const auto& [named, key] : answer.keys) {
      if (named) {
        session->send_key(key);
      } else {
        session->send_text(key);
      }
    }
    ASSERT_TRUE(row_shows(*session, 10, prompt_row(answer.echoed))) << session->screen();
    session->send_key("Enter");
    ASSERT_TRUE(asked_about(*session, "C:\\A")) << session->screen();
    const std::vector<std::string> rows = session->rows();
    EXPECT_EQ(rows[10], "") << session->screen();
    EXPECT_EQ(rows[11], "") << session->screen();
    EXPECT_TRUE(drive_.exists("A"));
  }
  // y, comma, n is malformed: "Redo from start" on row 12, the prompt again
  // at column 1 of row 13 (which the later prompts on row 10 leave alone).
  session->send_text("y,n");
  session->send_key("Enter");
  ASSERT_TRUE(session->wait_for([&](const std::vector<std::string>& rows) {
    const TmuxSession::Cursor at = session->cursor();
    return rows[11] == "Redo from start" && rows[12] == prompt_row("", 1) && at.row == 13 &&
           at.column == 33;
  })) << session->screen();
  EXPECT_EQ(session->rows()[9], prompt_row("y,n"));
  EXPECT_EQ(session->rows()[10], "");

  // n goes on at once: no key is needed for the next finding and prompt.
  session->send_text("n");
  session->send_key("Enter");
  ASSERT_TRUE(asked_about(*session, "C:\\B")) << session->screen();
  EXPECT_TRUE(drive_.exists("A"));
  EXPECT_EQ(session->rows()[11], "Redo from start");

  // y removes the directory, and the program holds at the message until a
  // key comes; Ctrl-Break (SIGINT on this host) is no such key, Ctrl-C is.
  session->send_text("y");
  session->send_key("Enter");
  ASSERT_TRUE(row_shows(*session, 10,
                        row_from_column_5("C:\\B has been deleted!  Press any key to continue")))
      << session->screen();
  EXPECT_FALSE(drive_.exists("B"));
  EXPECT_FALSE(row_shows(*session, 8, row_from_column_5("C:\\C is Empty!"), kStillWaiting))
      << session->screen();
  const pid_t pid = session->program_pid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGINT), 0);
  EXPECT_FALSE(row_shows(*session, 8, row_from_column_5("C:\\C is Empty!"), kStillWaiting))
      << session->screen();
  EXPECT_EQ(session->program_pid(), pid);
  session->send_key("C-c");
  ASSERT_TRUE(asked_about(*session, "C:\\C")) << session->screen();
  EXPECT_EQ(session->rows()[10], "");

  session->send_text("n");
  session->send_key("Enter");
  ASSERT_EQ(session->wait_exit(), 0) << session->screen();
  EXPECT_EQ(session->prompt_row(), 6) << session->screen();
  std::vector<std::string> rows = session->rows();
  rows[5].clear();
  EXPECT_EQ(rows, closing_screen_rows()) << session->screen();
  EXPECT_EQ(drive_.root_entries(), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(session->check_terminal_usable(), "");
}

// Ctrl-C typed as a key, and Ctrl-Break, which this host delivers as SIGINT.
class InteractiveBreakTest : public InteractiveScreenTest,
                             public ::testing::WithParamInterface<bool> {};

TEST_P(InteractiveBreakTest, BreakAfterTypingYStopsWithoutRemoving) {
  const bool by_signal = GetParam();
  drive_.make_dirs({"X"});
  auto session = start_program(drive_, {"/I"});
  ASSERT_TRUE(asked_about(*session, "C:\\X")) << session->screen();
  session->send_text("y");
  ASSERT_TRUE(row_shows(*session, 10, prompt_row("y"))) << session->screen();
  if (by_signal) {
    ASSERT_TRUE(session->signal_program(SIGINT));
  } else {
    session->send_key("C-c");
  }
  // "*Break*" right after the typed text; the end sequence's line break puts
  // the key wait at column 1 of the next row.
  ASSERT_TRUE(row_shows(*session, 11, "Hit any key to return to system")) << session->screen();
  EXPECT_EQ(session->rows()[9], prompt_row("y*Break*")) << session->screen();
  EXPECT_TRUE(drive_.exists("X"));
  EXPECT_TRUE(drive_.exists("work.tmp"));  // a stopped run leaves its work files

  ASSERT_EQ(session->type_until_exit("x"), 130) << session->screen();
  EXPECT_EQ(session->rows()[11], "voidscan: *Break* (130)") << session->screen();
  EXPECT_EQ(session->prompt_row(), 13) << session->screen();
  EXPECT_EQ(session->rows()[9], prompt_row("y*Break*"));
  EXPECT_EQ(session->check_terminal_usable(), "") << session->stty_after();
  EXPECT_TRUE(drive_.exists("X"));
}

INSTANTIATE_TEST_SUITE_P(Breaks, InteractiveBreakTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "CtrlBreak" : "CtrlC");
                         });

}  // namespace
}  // namespace voidscan::testing
