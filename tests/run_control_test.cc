// A run watched and stopped from its terminal while the passes work: the real
// program in an 80x25 tmux pane on a temporary drive. The first screen is on
// the terminal while the listing is still being made, Ctrl-C stops a Delete
// run between two directories, and a run with no controlling terminal draws
// on standard output.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dos/upper_case.h"
#include "run/fixed_screens.h"
#include "testsupport/program_pane.h"

namespace voidscan::testing {
namespace {

bool has_row(const std::vector<std::string>& rows, std::string_view start) {
  for (const std::string& row : rows) {
    if (row.rfind(start, 0) == 0) return true;
  }
  return false;
}

// Whether `pid` has a file of `root` named `names` (upper-cased) open for
// writing: the listing of pass 1 and the candidate list made from it.
bool writes_one_of(pid_t pid, const std::string& root, const std::vector<std::string>& names) {
  const std::string proc = "/proc/" + std::to_string(pid);
  DIR* dir = opendir((proc + "/fd").c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char target[4096];
    const ssize_t n = readlink((proc + "/fd/" + entry->d_name).c_str(), target, sizeof target);
    if (n <= 0) continue;
    const std::string path(target, static_cast<size_t>(n));
    if (path.rfind(root + "/", 0) != 0) continue;
    const std::string name = upper_case(path.substr(root.size() + 1));
    if (std::find(names.begin(), names.end(), name) == names.end()) continue;
    std::ifstream info(proc + "/fdinfo/" + entry->d_name);
    std::string key;
    std::string flags;
    while (info >> key && key != "flags:") {
    }
    info >> flags;
    if ((std::strtol(flags.c_str(), nullptr, 8) & O_ACCMODE) != O_RDONLY) found = true;
  }
  closedir(dir);
  return found;
}

int count_directories(const TempDrive& drive) {
  int count = 0;
  DIR* dir = opendir(drive.path().c_str());
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_type == DT_DIR && entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

class RunControlTest : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_UNLESS_PANES_RUN(); }
  TempDrive drive_;
};

// The built-in interpreter makes the listing of a large tree inside the
// process; the program is stopped while it writes that listing, and the
// banner and the "Pass #1:" heading must be on the terminal by then.
TEST_F(RunControlTest, BannerAndPassOneHeadingShowWhileTheListingIsMade) {
  drive_.make_tree(20000);
  std::unique_ptr<TmuxSession> session = start_program(drive_, {"/T"});
  pid_t pid = 0;
  bool stopped = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!stopped && std::chrono::steady_clock::now() < deadline) {
    if (pid == 0) pid = session->program_pid();
    if (pid != 0 && writes_one_of(pid, drive_.path(), {"WORK.TMP", "WORK.OUT"})) {
      stopped = kill(pid, SIGSTOP) == 0;
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  ASSERT_TRUE(stopped) << "pass 1 was never seen running";
  struct ContinueAtEnd {
    pid_t pid;
    ~ContinueAtEnd() { kill(pid, SIGCONT); }
  } resume{pid};

  const std::string heading = "Pass #1:  Collecting Subdirectory Information (TEST Mode)";
  EXPECT_TRUE(session->wait_for(
      [&](const std::vector<std::string>& rows) { return has_row(rows, heading); },
      std::chrono::milliseconds(3000)))
      << session->screen();
  const std::vector<std::string> rows = session->rows();
  EXPECT_EQ(rows[1], shown_row(banner_lines()[1])) << session->screen();
  EXPECT_FALSE(has_row(rows, "Pass #2:")) << "stopped too late: " << session->screen();

  kill(pid, SIGCONT);
  EXPECT_EQ(session->wait_exit(std::chrono::seconds(60)), 0) << session->screen();
}

// Ctrl-C typed (or SIGINT sent) while Delete mode removes 30,000 empty
// directories, with no prompt on screen, stops the run at the next point
// between two directories as the break stop does: "*Break*", the key wait, the
// work files kept, and nothing more removed once it has stopped.
TEST_F(RunControlTest, CtrlCStopsADeleteRunBetweenTwoDirectories) {
  constexpr int kDirectories = 30000;
  for (const bool as_signal : {false, true}) {
    SCOPED_TRACE(as_signal ? "SIGINT" : "Ctrl-C");
    TempDrive drive;
    for (int i = 0; i < kDirectories; ++i) {
      ASSERT_EQ(mkdir(drive.host("d" + std::to_string(i)).c_str(), 0755), 0);
    }
    drive.write_file("nodelete.sub", "");
    std::unique_ptr<TmuxSession> session = start_program(drive, {"/D"});
    ASSERT_TRUE(session->wait_for("Pass #2:", std::chrono::seconds(30))) << session->screen();
    if (as_signal) {
      ASSERT_TRUE(session->signal_program(SIGINT));
    } else {
      session->send_key("C-c");
    }
    ASSERT_TRUE(session->wait_for("Hit any key to return to system", std::chrono::seconds(30)))
        << session->screen();
    EXPECT_NE(session->screen().find("*Break*"), std::string::npos) << session->screen();
    const int left = count_directories(drive);
    EXPECT_GT(left, kDirectories / 4) << "Ctrl-C came too late to show anything";
    EXPECT_TRUE(drive.exists("work.tmp"));  // a stopped run leaves its work files

    // Stopped for good: nothing goes while the key wait lasts, nor after.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(count_directories(drive), left);
    EXPECT_EQ(session->type_until_exit("x"), 130) << session->screen();
    EXPECT_EQ(count_directories(drive), left);
    EXPECT_EQ(session->check_terminal_usable(), "") << session->stty_after();
    EXPECT_EQ(session->screen().find("Finished!"), std::string::npos);
  }
}

// With the keys from a file, the terminal still sends Ctrl-C as SIGINT,
// which ends the Delete run at once with the terminal restored. The program
// runs as a job of a shell with job control, as from an interactive shell,
// so that the signal reaches it alone.
TEST_F(RunControlTest, CtrlCStopsADeleteRunWithAnswersFromAFile) {
  constexpr int kDirectories = 30000;
  for (int i = 0; i < kDirectories; ++i) {
    ASSERT_EQ(mkdir(drive_.host("d" + std::to_string(i)).c_str(), 0755), 0);
  }
  drive_.write_file("nodelete.sub", "");
  PaneRun run;
  run.launcher = {"bash", "-mc", "\"$0\" \"$@\""};
  run.stdin_file = "/dev/null";
  std::unique_ptr<TmuxSession> session = start_program(drive_, {"/D"}, run);
  ASSERT_TRUE(session->wait_for("Pass #2:", std::chrono::seconds(30))) << session->screen();
  session->send_key("C-c");
  EXPECT_EQ(session->wait_exit(std::chrono::seconds(30)), 128 + SIGINT) << session->screen();
  EXPECT_GT(count_directories(drive_), kDirectories / 4);
  EXPECT_EQ(session->check_terminal_usable(), "") << session->stty_after();
}

// A run stopped at a question leaves its work files as they stood: the
// listing file holds the listing of the directory asked about, the last one
// listed, though it is shorter than the listing before it.
TEST_F(RunControlTest, AStoppedRunLeavesTheListingOfTheLastDirectoryListed) {
  drive_.make_dirs({"A/B1", "A/B2", "A/E"});
  drive_.write_file("A/B1/f", "x");
  drive_.write_file("A/B2/f", "x");
  std::unique_ptr<TmuxSession> session = start_program(drive_, {"/I"});
  ASSERT_TRUE(session->wait_for("Delete this Subdirectory")) << session->screen();
  ASSERT_NE(session->screen().find("C:\\A\\E is Empty!"), std::string::npos) << session->screen();
  session->send_key("C-c");
  ASSERT_TRUE(session->wait_for("Hit any key to return to system")) << session->screen();
  EXPECT_EQ(session->type_until_exit("x"), 130) << session->screen();
  const std::string listing = drive_.read_file("work.sub");
  EXPECT_NE(listing.find(" Directory of  C:\\A\\E\\*.*"), std::string::npos) << listing;
  EXPECT_TRUE(drive_.exists("A/E"));
}

// Keys other than Ctrl-C typed while the passes run are kept for the first
// prompt: "y" and Enter typed during pass 1 remove the first empty directory.
TEST_F(RunControlTest, KeysTypedDuringThePassesAnswerTheFirstPrompt) {
  drive_.make_tree(20000);
  std::unique_ptr<TmuxSession> session = start_program(drive_, {"/I"});
  ASSERT_TRUE(session->wait_for("Pass #1:")) << session->screen();
  session->send_text("y");
  session->send_key("Enter");
  EXPECT_TRUE(session->wait_for("has been deleted!", std::chrono::seconds(30)))
      << session->screen();
}

// Enter typed before the program has taken the terminal arrives as LF (the
// terminal was still in its own mode) and answers the question.
TEST_F(RunControlTest, EnterTypedAheadBeforeTheStartIsTaken) {
  drive_.make_dirs({"a"});
  PaneRun run;
  run.launcher = {"sh", "-c", "sleep 1; exec \"$0\" \"$@\""};
  std::unique_ptr<TmuxSession> session = start_program(drive_, {"/I"}, run);
  session->send_text("y");
  session->send_key("Enter");
  ASSERT_TRUE(session->wait_for("has been deleted!")) << session->screen();
  session->send_text("x");
  EXPECT_EQ(session->wait_exit(), 0) << session->screen();
  EXPECT_FALSE(drive_.exists("a"));
}

// A command interpreter for a drive that holds the one directory A: the
// listing of pass 1 takes a second, the rest is done at once.
constexpr std::string_view kSlowListingInterpreter = R"SH(#!/bin/sh
d="$VOIDSCAN_DRIVE"
case "$2" in
  "dir \*.* > \work.tmp /S /U")
    sleep 1
    printf ' Directory of  C:\\*.*\r\n 0 File(s)\r\n Directory of  C:\\A\\*.*\r\n 0 File(s)\r\n' > "$d/work.tmp" ;;
  "del \work.tmp > NUL") rm -f "$d/work.tmp" ;;
  "ren \work.out \work.tmp > NUL") mv "$d/work.out" "$d/work.tmp" ;;
  "del \work.* > NUL") rm -f "$d"/work.* ;;
  "dir "*) printf ' Directory of  x\r\n\r\n 0 File(s)\r\n' > "$d/work.sub" ;;
esac
)SH";

// While a COMSPEC program runs the terminal is in its own mode: Enter typed
// then arrives as LF and answers the question that follows, and Ctrl-C (a
// SIGINT to the program and the command alike) stops the run as a break.
TEST_F(RunControlTest, KeysTypedWhileACommandRunsAreTakenAfterIt) {
  TempDrive outside;
  outside.write_file("interpreter", std::string(kSlowListingInterpreter));
  ASSERT_EQ(chmod(outside.host("interpreter").c_str(), 0755), 0);
  PaneRun run;
  run.env = {{"COMSPEC", outside.host("interpreter")}};
  for (const bool enter : {true, false}) {
    SCOPED_TRACE(enter ? "Enter" : "Ctrl-C");
    TempDrive drive;
    drive.make_dirs({"a"});
    std::unique_ptr<TmuxSession> session = start_program(drive, {"/I"}, run);
    ASSERT_TRUE(session->wait_for("Pass #1:")) << session->screen();
    if (enter) {
      session->send_text("y");
      session->send_key("Enter");
      ASSERT_TRUE(session->wait_for("has been deleted!")) << session->screen();
      session->send_text("x");
      EXPECT_EQ(session->wait_exit(), 0) << session->screen();
      EXPECT_FALSE(drive.exists("a"));
    } else {
      session->send_key("C-c");
      ASSERT_TRUE(session->wait_for("Hit any key to return to system")) << session->screen();
      EXPECT_NE(session->screen().find("*Break*"), std::string::npos) << session->screen();
      EXPECT_EQ(session->type_until_exit("x"), 130) << session->screen();
      EXPECT_TRUE(drive.exists("a"));
    }
    EXPECT_EQ(session->check_terminal_usable(), "") << session->stty_after();
  }
}

// In a session of its own (setsid), with no controlling terminal, the program
// draws on standard output, which is the pane, and reads its keys from
// standard input; a stop's key wait is seen and answered.
TEST_F(RunControlTest, WithoutAControllingTerminalTheRunIsDrawnOnStandardOutput) {
  drive_.make_dirs({"a"});
  PaneRun run;
  run.launcher = {"setsid"};
  {
    std::unique_ptr<TmuxSession> session = start_program(drive_, {}, run);
    ASSERT_TRUE(session->wait_for(help_lines()[0].substr(0, 40))) << session->screen();
    EXPECT_EQ(session->wait_exit(), 0) << session->screen();
  }
  {
    // Delete mode without a protection list: "File not found" and the key
    // wait, on the screen.
    std::unique_ptr<TmuxSession> session = start_program(drive_, {"/D"}, run);
    ASSERT_TRUE(session->wait_for("Hit any key to return to system")) << session->screen();
    EXPECT_NE(session->screen().find("File not found in module VOIDSCAN"), std::string::npos);
    EXPECT_EQ(session->type_until_exit("x"), 53) << session->screen();
    EXPECT_EQ(session->check_terminal_usable(), "") << session->stty_after();
  }
  {
    std::unique_ptr<TmuxSession> session = start_program(drive_, {"/I"}, run);
    ASSERT_TRUE(session->wait_for("Delete this Subdirectory [Y/N]?")) << session->screen();
    session->send_text("y");
    session->send_key("Enter");
    ASSERT_TRUE(session->wait_for("has been deleted!  Press any key")) << session->screen();
    session->send_text("x");
    EXPECT_EQ(session->wait_exit(), 0) << session->screen();
    EXPECT_FALSE(drive_.exists("a"));
  }
}

}  // namespace
}  // namespace voidscan::testing
