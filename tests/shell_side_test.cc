// What a user at a shell sees of a run beside its screen: the one line on
// standard error after every end that is not "Finished!", the exit status of
// the help screen, and a run whose standard output goes to a file, which
// leaves the terminal as it was and shows its progress on standard error.
// The real program in an 80x25 tmux pane on a temporary drive, started from
// bash, which first prints a line of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/program_pane.h"
#include "testsupport/run_helpers.h"

namespace voidscan::testing {
namespace {

constexpr std::string_view kBefore = "TEXT-FROM-BEFORE-THE-RUN";

bool any_row_contains(const std::vector<std::string>& rows, std::string_view text) {
  return std::any_of(rows.begin(), rows.end(),
                     [&](const std::string& row) { return row.find(text) != std::string::npos; });
}

class ShellSideTest : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_UNLESS_PANES_RUN(); }

  // The program on `drive` with `arguments`, standard output to the log
  // file (outside the drive), after bash has printed kBefore on row 1.
  std::unique_ptr<TmuxSession> start_logged(const TempDrive& drive,
                                            const std::vector<std::string>& arguments,
                                            PaneRun run = {}) {
    run.launcher = {"bash", "-c",
                    "echo " + std::string(kBefore) + "; exec \"$0\" \"$@\" > \"$RUN_LOG\""};
    run.env.emplace_back("RUN_LOG", log_path());
    return start_program(drive, arguments, run);
  }
  std::string log_path() const { return log_dir_.host("log"); }
  std::string log() const { return log_dir_.read_file("log"); }

  TempDrive drive_;
  TempDrive log_dir_;
};

// The ends that are not "Finished!", each with standard output in a file:
// the screen's text goes there as always, and the terminal shows, below what
// it showed before, the one line that names the end.
TEST_F(ShellSideTest, EveryEndThatIsNotFinishedNamesItselfOnStandardError) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> env;
    std::string answers;  // standard input from a file with these bytes; empty: the terminal
    int status;
    std::string line;     // the line on standard error, on row 2
    std::string log_has;  // in the redirected output
  } cases[] = {
      {"Delete mode without a protection list",
       {"/D"},
       {},
       "",
       53,
       "voidscan: C:\\NODELETE.SUB: File not found (53); an empty list protects nothing",
       "File not found in module VOIDSCAN at address "},
      {"a drive that is no directory",
       {"/T"},
       {{"VOIDSCAN_DRIVE", "/nonexistent/voidscan-drive"}},
       "",
       2,
       "voidscan: VOIDSCAN_DRIVE names no directory: /nonexistent/voidscan-drive (2)",
       "VOIDSCAN_DRIVE names no directory"},
      {"answers that end at the key wait",
       {"/I"},
       {},
       "y\r\n",
       0,
       "voidscan: standard input ended at a key wait; survey stopped (0)",
       "C:\\A\\B is Empty!"},
      {"answers that end at the question",
       {"/I"},
       {},
       "\r",
       62,
       "voidscan: standard input: Input past end of file (62)",
       "Input past end of file in module VOIDSCAN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDrive drive;
    drive.make_dirs({"A/B", "A/F", "C"});
    drive.write_file("A/F/file", "x");
    const std::vector<std::string> empty_before = find_empty_dos_paths(drive);
    PaneRun run;
    run.env = c.env;
    if (!c.answers.empty()) {
      log_dir_.write_file("answers", c.answers);
      run.stdin_file = log_dir_.host("answers");
    }
    std::unique_ptr<TmuxSession> session = start_logged(drive, c.arguments, run);
    ASSERT_EQ(session->wait_exit(), c.status) << session->screen();
    ASSERT_EQ(session->prompt_row(), 3) << session->screen();
    const std::vector<std::string> rows = session->rows();
    EXPECT_EQ(rows[0], kBefore) << session->screen();
    EXPECT_EQ(rows[1], c.line) << session->screen();
    EXPECT_TRUE(session->cursor_after().visible);
    EXPECT_EQ(session->check_terminal_usable(), "") << session->stty_after();
    const std::string text = log();
    EXPECT_NE(text.find(c.log_has), std::string::npos) << text;
    EXPECT_EQ(text.find("voidscan:"), std::string::npos) << text;
    // Only the answer "y" removed anything: the first empty directory.
    std::vector<std::string> expected = empty_before;
    if (c.answers == "y\r\n") expected.erase(expected.begin());
    EXPECT_EQ(find_empty_dos_paths(drive), expected);
  }
}

// Ctrl-C while a Delete run with standard output in a file removes 30,000
// empty directories (30,001 with the root): its progress is on the terminal's one line while the
// passes run, and at the break stop that line gives way to the break's own.
TEST_F(ShellSideTest, ARedirectedRunShowsItsProgressAndItsBreakOnStandardError) {
  constexpr int kDirectories = 30000;
  for (int i = 0; i < kDirectories; ++i) {
    ASSERT_EQ(mkdir(drive_.host("d" + std::to_string(i)).c_str(), 0755), 0);
  }
  drive_.write_file("nodelete.sub", "");
  std::unique_ptr<TmuxSession> session = start_logged(drive_, {"/D"});
  // Redrawn as the pass goes on: a line that counts findings already.
  ASSERT_TRUE(session->wait_for(
      [](const std::vector<std::string>& rows) {
        const std::string& row = rows[1];
        const size_t total = row.find(" of 30001 directories, ");
        return row.rfind("voidscan: pass 2: ", 0) == 0 && total != std::string::npos &&
               row.size() > total + 23 && row[total + 23] != '0' &&
               row.substr(row.size() - 6) == " empty";
      },
      std::chrono::seconds(30)))
      << session->screen();
  EXPECT_EQ(session->rows()[0], kBefore) << session->screen();
  EXPECT_TRUE(session->cursor().visible) << "the cursor hidden by a run that draws nothing";
  session->send_key("C-c");
  ASSERT_EQ(session->wait_exit(std::chrono::seconds(30)), 130) << session->screen();
  const std::vector<std::string> rows = session->rows();
  EXPECT_EQ(rows[0], kBefore) << session->screen();
  EXPECT_EQ(rows[1], "voidscan: *Break* (130)") << session->screen();
  EXPECT_FALSE(any_row_contains(rows, "voidscan: pass")) << session->screen();
  EXPECT_FALSE(any_row_contains(rows, "VOIDSCAN.EXE")) << session->screen();
  EXPECT_EQ(session->prompt_row(), 3) << session->screen();
  EXPECT_EQ(session->check_terminal_usable(), "") << session->stty_after();

  const std::string text = log();
  EXPECT_NE(text.find("Pass #2:  Checking for empty Subdirectories (DELETE Mode)"),
            std::string::npos);
  EXPECT_NE(text.find("*Break*"), std::string::npos);
  EXPECT_EQ(text.find("voidscan:"), std::string::npos) << "progress in the log";
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << "terminal sequences in the log";
  // Stopped part way: what is left is still there, and still empty.
  const size_t left = find_empty_dos_paths(drive_).size();
  EXPECT_GT(left, static_cast<size_t>(kDirectories / 4));
  EXPECT_LT(left, static_cast<size_t>(kDirectories));

  // Ended by a signal instead, the run takes its progress line with it.
  std::unique_ptr<TmuxSession> again = start_logged(drive_, {"/D"});
  ASSERT_TRUE(again->wait_for(
      [](const std::vector<std::string>& rows) {
        return rows[1].rfind("voidscan: pass 2: ", 0) == 0;
      },
      std::chrono::seconds(30)))
      << again->screen();
  ASSERT_TRUE(again->signal_program(SIGTERM));
  ASSERT_EQ(again->wait_exit(std::chrono::seconds(30)), 128 + SIGTERM) << again->screen();
  EXPECT_EQ(again->rows()[0], kBefore) << again->screen();
  EXPECT_FALSE(any_row_contains(again->rows(), "voidscan: pass")) << again->screen();
  EXPECT_EQ(again->check_terminal_usable(), "") << again->stty_after();
}

// A run that finishes with standard output in a file leaves the terminal as
// it found it: the text before the run, nothing of the screen, no progress
// left behind, the cursor shown, and the prompt right below; the file holds
// the screen's text and the report names what find names.
TEST_F(ShellSideTest, ARedirectedRunThatFinishesLeavesTheTerminalAsItWas) {
  drive_.make_tree(3000);
  std::unique_ptr<TmuxSession> session = start_logged(drive_, {"/T"});
  ASSERT_EQ(session->wait_exit(std::chrono::seconds(60)), 0) << session->screen();
  EXPECT_EQ(session->prompt_row(), 2) << session->screen();
  std::vector<std::string> rows = session->rows();
  EXPECT_EQ(rows[0], kBefore) << session->screen();
  rows.erase(rows.begin(), rows.begin() + 2);
  EXPECT_EQ(rows, std::vector<std::string>(23)) << session->screen();
  EXPECT_TRUE(session->cursor_after().visible);
  EXPECT_EQ(session->cursor_after().row, 2);
  EXPECT_EQ(session->check_terminal_usable(), "") << session->stty_after();

  const std::vector<std::string> lines = crlf_lines(log());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Finished!");
  EXPECT_EQ(log().find("voidscan:"), std::string::npos);
  EXPECT_EQ(reported(drive_), find_empty_dos_paths(drive_));
}

// With standard output in a file and the answers typed at the terminal, the
// question is drawn there when it is asked, so that it can be answered; the
// run's lines still go to the file.
TEST_F(ShellSideTest, ARedirectedInteractiveRunStillShowsTheQuestion) {
  drive_.make_dirs({"X", "Y"});
  drive_.write_file("Y/file", "x");
  std::unique_ptr<TmuxSession> session = start_logged(drive_, {"/I"});
  ASSERT_TRUE(session->wait_for("Delete this Subdirectory [Y/N]?")) << session->screen();
  EXPECT_TRUE(session->cursor().visible);
  session->send_text("y");
  session->send_key("Enter");
  // The result and "Press any key" are printed, so they go to the file; the
  // key is typed once the file shows them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (log().find("has been deleted!  Press any key") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(log().find("has been deleted!  Press any key"), std::string::npos) << log();
  session->send_text("x");
  EXPECT_EQ(session->wait_exit(), 0) << session->screen();
  EXPECT_FALSE(drive_.exists("X"));
  EXPECT_EQ(find_empty_dos_paths(drive_), std::vector<std::string>{});
  EXPECT_NE(log().find("C:\\X is Empty!"), std::string::npos) << log();
  EXPECT_NE(log().find("Finished!"), std::string::npos) << log();
  EXPECT_EQ(session->check_terminal_usable(), "") << session->stty_after();
}

// The screen drawn for a question with standard output in a file shows the
// directory asked about as a run on the terminal shows it: the finding on
// row 8 (a long one from row 9, whole), the question below it, the result
// on the question's row. The file gets the same lines as with the answers
// from a file, where the terminal is never drawn on.
TEST_F(ShellSideTest, ARedirectedQuestionShowsTheDirectoryItAsksAbout) {
  // A chain of directories whose last one has a DOS path of 150 characters.
  std::string chain = "deep";
  while (3 + chain.size() + 13 + 6 < 150) chain += "/node_modules";
  chain += "/" + std::string(150 - 3 - chain.size() - 1, 'x');
  std::string long_path = "C:\\";
  for (char c : chain) long_path += c == '/' ? '\\' : static_cast<char>(toupper(c));
  ASSERT_EQ(long_path.size(), 150u);
  const std::string long_parent = long_path.substr(0, long_path.rfind('\\'));
  auto make_drive = [&](TempDrive& drive) {
    drive.make_dirs({"a", chain, "f"});
    drive.write_file("f/file", "x");
  };
  make_drive(drive_);
  ASSERT_EQ(find_empty_dos_paths(drive_), (std::vector<std::string>{"C:\\A", long_path}));

  auto as_rows = [](const std::string& text) {
    std::vector<std::string> rows;
    for (size_t at = 0; at < text.size(); at += 80) {
      rows.push_back(text.substr(at, 80));
      rows.back().erase(rows.back().find_last_not_of(' ') + 1);
    }
    return rows;
  };
  const std::string question = "    Delete this Subdirectory [Y/N]?";
  const std::string deleted = " has been deleted!  Press any key to continue";

  std::unique_ptr<TmuxSession> session = start_logged(drive_, {"/I"});
  ASSERT_TRUE(status_rows_are(*session, 8, {"    C:\\A is Empty!", "", question}, 10, 37))
      << session->screen();
  session->send_text("y");
  session->send_key("Enter");
  ASSERT_TRUE(status_rows_are(*session, 8, {"    C:\\A is Empty!", "", "    C:\\A" + deleted}))
      << session->screen();
  EXPECT_FALSE(drive_.exists("a"));
  session->send_text("x");

  // 160 characters: rows 9 and 10 whole, the question on row 11.
  std::vector<std::string> expected = as_rows(long_path + " is Empty!");
  ASSERT_EQ(expected.size(), 2u);
  expected.push_back(question);
  ASSERT_TRUE(status_rows_are(*session, 9, expected, 11, 37)) << session->screen();
  session->send_text("y");
  session->send_key("Enter");
  expected.pop_back();
  for (const std::string& row : as_rows(long_path + deleted)) expected.push_back(row);
  ASSERT_TRUE(status_rows_are(*session, 9, expected)) << session->screen();
  EXPECT_FALSE(drive_.exists(chain));
  session->send_text("x");
  ASSERT_EQ(session->wait_exit(), 0) << session->screen();
  EXPECT_EQ(session->check_terminal_usable(), "") << session->stty_after();
  // The long directory's parent is empty now: the next run's finding.
  EXPECT_EQ(find_empty_dos_paths(drive_), std::vector<std::string>{long_parent});
  const std::string typed_log = log();

  // The findings and the results are in the file as printed lines.
  std::string joined;  // the file without its line ends
  for (const std::string& line : crlf_lines(typed_log)) joined += line;
  for (const std::string& text : std::vector<std::string>{
           "C:\\A is Empty!", "C:\\A" + deleted, long_path + " is Empty!", long_path + deleted})
    EXPECT_NE(joined.find(text), std::string::npos) << text << "\n" << typed_log;
  EXPECT_NE(typed_log.find("C:\\A is Empty!\r\n"), std::string::npos) << typed_log;
  EXPECT_EQ(crlf_lines(typed_log).back(), "Finished!");
  EXPECT_EQ(typed_log.find("Delete this Subdirectory"), std::string::npos) << typed_log;

  // The same answers from a file: the same file, byte for byte.
  TempDrive again;
  make_drive(again);
  log_dir_.write_file("answers", "y\r\nxy\r\nx");
  PaneRun from_file;
  from_file.stdin_file = log_dir_.host("answers");
  session = start_logged(again, {"/I"}, from_file);
  ASSERT_EQ(session->wait_exit(), 0) << session->screen();
  EXPECT_EQ(find_empty_dos_paths(again), std::vector<std::string>{long_parent});
  EXPECT_EQ(log(), typed_log);
}

// The help screen's exit status: 0 where the tail asks for help (or is
// empty), 2 for any other tail that shows it, a mistake a script must see;
// the mistake is also named on standard error.
TEST_F(ShellSideTest, TheHelpScreenSucceedsOnlyWhenHelpWasAskedFor) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string line;  // on standard error; empty: none
  } cases[] = {
      {{}, 0, ""},
      {{"/?"}, 0, ""},
      {{"-?"}, 0, ""},
      {{"-h"}, 0, ""},
      {{"--help"}, 0, ""},
      {{"-T"}, 2, "voidscan: not a switch: \"-T\" (2); see voidscan /?"},
      {{"/T", "/home/user/projects"}, 2, "voidscan: not a switch: \"/T /home/user/projects\" (2)"},
      {{"--hlep"}, 2, "voidscan: not a switch: \"--hlep\" (2)"},
      {{"/X"}, 2, "voidscan: not a switch: \"/X\" (2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? std::string("(empty)") : c.arguments[0]);
    std::unique_ptr<TmuxSession> session = start_program(drive_, c.arguments);
    ASSERT_EQ(session->wait_exit(), c.status) << session->screen();
    const std::vector<std::string> rows = session->rows();
    EXPECT_EQ(rows[3].rfind("VOIDSCAN.EXE searches your hard drive", 0), 0u) << session->screen();
    if (c.line.empty()) {
      EXPECT_EQ(session->prompt_row(), 24) << session->screen();
      EXPECT_FALSE(any_row_contains(rows, "voidscan:")) << session->screen();
    } else {
      EXPECT_EQ(session->prompt_row(), 25) << session->screen();
      EXPECT_EQ(rows[23].rfind(c.line, 0), 0u) << session->screen();
    }
  }
}

}  // namespace
}  // namespace voidscan::testing
