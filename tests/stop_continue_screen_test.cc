// A stop and a continue at the Interactive question, as job control gives
// them: the terminal is the shell's while the program is stopped, and the
// program's again (raw mode, the whole picture) once it goes on, so that the
// question can still be answered.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "run/fixed_screens.h"
#include "testsupport/program_pane.h"
#include "testsupport/run_helpers.h"

namespace voidscan::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kQuestion = "    Delete this Subdirectory [Y/N]?";

// The process state letter from /proc (T when stopped), or 0.
char process_state(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = all.rfind(')');
  return close == std::string::npos || close + 2 >= all.size() ? 0 : all[close + 2];
}

// The one child of `parent`, or 0.
pid_t child_of(pid_t parent) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return 0;
  pid_t found = 0;
  while (const dirent* entry = ::readdir(proc)) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    if (close == std::string::npos) continue;
    if (std::atoi(all.c_str() + close + 4) == parent) {
      found = pid;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

bool wait_state(pid_t pid, char state) {
  for (int i = 0; i < 500; ++i) {
    if (process_state(pid) == state) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::string stty_of(const std::string& tty) {
  std::string out;
  if (FILE* p = ::popen(("stty -a -F " + tty + " 2>&1").c_str(), "r")) {
    char buf[512];
    while (::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    ::pclose(p);
  }
  return " " + out + " ";
}

bool has_flag(const std::string& stty, const std::string& flag) {
  for (const char* sep : {" ", "\n"}) {
    for (const char* end : {" ", "\n"}) {
      if (stty.find(sep + flag + end) != std::string::npos) return true;
    }
  }
  return false;
}

// An interactive shell with job control in an 80x25 pane on `drive`, as a
// user has it: the program is typed at its prompt as "$VS" and its switch,
// Ctrl-Z goes to the pane as a key, and `fg` brings the job back.
class JobShell {
 public:
  static constexpr std::string_view kPrompt = "JOBS> ";

  explicit JobShell(const TempDrive& drive) {
    TmuxOptions options;
    options.command = {"bash", "--norc", "--noprofile", "-i"};
    options.unset = {"COMSPEC"};
    options.env = {{"VOIDSCAN_DRIVE", drive.path()},
                   {"LANG", "C.UTF-8"},
                   {"VS", VOIDSCAN_EXE},
                   {"PS1", std::string(kPrompt)},
                   {"HISTFILE", "/dev/null"}};
    options.cwd = drive.path();
    session_ = std::make_unique<TmuxSession>(options);
  }

  TmuxSession& pane() { return *session_; }

  bool at_prompt() {
    return session_->wait_for([](const std::vector<std::string>& rows) {
      return std::any_of(rows.begin(), rows.end(),
                         [](const std::string& row) { return row == kPrompt.substr(0, 5); });
    });
  }

  // Types `line` at the shell's prompt and Enter.
  void run(const std::string& line) {
    session_->send_text(line);
    session_->send_key("Enter");
  }

  // The program: the shell's one child while it runs.
  pid_t program() { return child_of(session_->program_pid()); }

  // Ctrl-Z, and the job reported stopped by the shell, with the program
  // stopped (state T) and nothing else typed.
  ::testing::AssertionResult suspend(pid_t pid) {
    session_->send_key("C-z");
    if (!session_->wait_for("Stopped"))
      return ::testing::AssertionFailure() << "no job stopped:\n" << session_->screen();
    if (!wait_state(pid, 'T')) return ::testing::AssertionFailure() << "the program is not stopped";
    return ::testing::AssertionSuccess();
  }

  // The exit status of the last job, as the shell reports it.
  std::optional<int> last_status() {
    run("echo \"status=$?\"");
    std::optional<int> status;
    session_->wait_for([&](const std::vector<std::string>& rows) {
      for (const std::string& row : rows) {
        if (row.rfind("status=", 0) == 0) status = std::atoi(row.c_str() + 7);
      }
      return status.has_value();
    });
    return status;
  }

 private:
  std::unique_ptr<TmuxSession> session_;
};

bool shows(const std::vector<std::string>& rows, std::string_view text) {
  return std::any_of(rows.begin(), rows.end(),
                     [&](const std::string& row) { return row.find(text) != std::string::npos; });
}

// The directory a row names at column 5 before `tail`, or "".
std::string named_before(const std::string& row, std::string_view tail) {
  if (row.size() < 4 + tail.size() || row.compare(0, 4, "    ") != 0) return "";
  if (row.compare(row.size() - tail.size(), tail.size(), tail) != 0) return "";
  return row.substr(4, row.size() - 4 - tail.size());
}

// Ctrl-Z at the terminal while Delete mode works through a large tree stops
// the job at the next point between two directories: the shell gets the
// terminal, the program is stopped with the last removal complete, nothing
// goes while it is stopped, and `fg` redraws the run, which then finishes
// having removed exactly the empty directories that are not protected.
TEST(StopContinueScreenTest, CtrlZDuringADeletePassStopsBetweenTwoDirectories) {
  SKIP_UNLESS_PANES_RUN();
  TempDrive drive;
  // Empty directories, directories holding a file, and directories holding
  // only an empty one, which stay: the listing was made before any removal.
  constexpr int kDirectories = 30000;
  for (int i = 0; i < kDirectories; ++i) {
    const std::string name = "d" + std::to_string(i);
    ASSERT_EQ(mkdir(drive.host(name).c_str(), 0755), 0);
    if (i % 3 == 1) drive.write_file(name + "/f", "x");
    if (i % 7 == 2) {
      ASSERT_EQ(mkdir(drive.host(name + "/e").c_str(), 0755), 0);
    }
  }
  const std::vector<std::string> protected_dirs = {"C:\\D5", "C:\\D9\\E", "C:\\D29999"};
  std::string list;
  for (const std::string& dir : protected_dirs) list += dir + "\r\n";
  drive.write_file("nodelete.sub", list);
  std::vector<std::string> expected = find_empty_dos_paths(drive);
  for (const std::string& dir : protected_dirs) {
    ASSERT_TRUE(std::binary_search(expected.begin(), expected.end(), dir)) << dir;
    expected.erase(std::find(expected.begin(), expected.end(), dir));
  }
  const std::vector<std::string> dirs_before = drive.directories();
  const auto removed = [&] {
    std::vector<std::string> gone;
    for (const std::string& dir : dirs_before) {
      if (!drive.exists(dir)) gone.push_back(dos_path_of(dir));
    }
    std::sort(gone.begin(), gone.end());
    return gone;
  };

  JobShell shell(drive);
  ASSERT_TRUE(shell.at_prompt()) << shell.pane().screen();
  shell.run("\"$VS\" /D");
  TmuxSession& pane = shell.pane();
  // Once the pass has removed something.
  ASSERT_TRUE(pane.wait_for(" has been deleted!", std::chrono::seconds(30))) << pane.screen();
  const pid_t pid = shell.program();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(shell.suspend(pid));

  // Stopped between two directories: the picture left on the terminal names
  // one directory on rows 8 and 12, and a removal it reports is done.
  const std::vector<std::string> stopped = pane.rows();
  const std::string found = named_before(stopped[7], " is Empty!");
  ASSERT_NE(found, "") << pane.screen();
  const std::string deleted = named_before(stopped[11], " has been deleted!");
  const std::string kept = named_before(stopped[11], " is protected!  Not deleting it!");
  EXPECT_TRUE(deleted == found || kept == found) << pane.screen();
  const std::vector<std::string> gone = removed();
  EXPECT_GT(gone.size(), 0u) << "stopped before any removal";
  EXPECT_LT(gone.size(), expected.size()) << "Ctrl-Z came too late to show anything";
  if (deleted == found) {
    EXPECT_TRUE(std::binary_search(gone.begin(), gone.end(), found)) << found;
  }
  EXPECT_TRUE(std::includes(expected.begin(), expected.end(), gone.begin(), gone.end()));

  shell.run("fg");
  // The run's picture comes back whole, over what the shell wrote.
  ASSERT_TRUE(pane.wait_for([&](const std::vector<std::string>& rows) {
    return rows[4] == "Pass #2:  Checking for empty Subdirectories (DELETE Mode)" &&
           !shows(rows, "Stopped") && !shows(rows, JobShell::kPrompt);
  })) << pane.screen();
  ASSERT_TRUE(pane.wait_for("Finished!", std::chrono::seconds(60))) << pane.screen();
  ASSERT_TRUE(shell.at_prompt()) << pane.screen();
  EXPECT_EQ(shell.last_status(), 0) << pane.screen();
  EXPECT_EQ(removed(), expected);
  EXPECT_EQ(drive.read_file("nodelete.sub"), list);
}

// Ctrl-Z at the question, with part of an answer typed, stops the job at
// once; `fg` redraws the question with the answer typed so far, which Enter
// then gives. Ctrl-Z at the key wait after the removal stops the job again
// rather than counting as the key.
TEST(StopContinueScreenTest, CtrlZAtTheQuestionKeepsTheAnswerTypedSoFar) {
  SKIP_UNLESS_PANES_RUN();
  TempDrive drive;
  drive.make_dirs({"X"});
  JobShell shell(drive);
  TmuxSession& pane = shell.pane();
  ASSERT_TRUE(shell.at_prompt()) << pane.screen();
  shell.run("\"$VS\" /I");
  const std::string answered = std::string(kQuestion) + " y";
  pane.send_text("y");
  ASSERT_TRUE(pane.wait_for(answered)) << pane.screen();
  const TmuxSession::Cursor typing = pane.cursor();
  const pid_t pid = shell.program();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(shell.suspend(pid));
  EXPECT_TRUE(drive.exists("X"));

  shell.run("fg");
  ASSERT_TRUE(pane.wait_for([&](const std::vector<std::string>& rows) {
    return rows[9] == answered && rows[7] == "    C:\\X is Empty!" && !shows(rows, "Stopped");
  })) << pane.screen();
  const TmuxSession::Cursor back = pane.cursor();
  EXPECT_EQ(back.row, typing.row);
  EXPECT_EQ(back.column, typing.column);
  EXPECT_TRUE(back.visible);

  pane.send_key("Enter");
  const std::string result = "C:\\X has been deleted!  Press any key to continue";
  ASSERT_TRUE(pane.wait_for(result)) << pane.screen();
  EXPECT_FALSE(drive.exists("X"));
  ASSERT_TRUE(shell.suspend(pid));
  shell.run("fg");
  ASSERT_TRUE(pane.wait_for([&](const std::vector<std::string>& rows) {
    return shows(rows, result) && !shows(rows, "Stopped") && !shows(rows, "Finished!");
  })) << pane.screen();
  pane.send_text("x");
  ASSERT_TRUE(pane.wait_for("Finished!")) << pane.screen();
  ASSERT_TRUE(shell.at_prompt()) << pane.screen();
  EXPECT_EQ(shell.last_status(), 0) << pane.screen();
}

// Keys typed while the passes run are kept for the first question, and a
// Ctrl-Z among them stops the job where it is read instead of joining them:
// "y", Ctrl-Z, `fg`, Enter answer the first question with "y".
TEST(StopContinueScreenTest, CtrlZTypedAheadStopsTheJobAndIsNoPartOfTheAnswer) {
  SKIP_UNLESS_PANES_RUN();
  TempDrive drive;
  drive.make_tree(20000);
  JobShell shell(drive);
  TmuxSession& pane = shell.pane();
  ASSERT_TRUE(shell.at_prompt()) << pane.screen();
  shell.run("\"$VS\" /I");
  ASSERT_TRUE(pane.wait_for("Pass #1:")) << pane.screen();
  const pid_t pid = shell.program();
  ASSERT_GT(pid, 0);
  pane.send_text("y");
  ASSERT_TRUE(shell.suspend(pid));
  shell.run("fg");
  ASSERT_TRUE(pane.wait_for([&](const std::vector<std::string>& rows) {
    return rows[1] == shown_row(banner_lines()[1]) && !shows(rows, "Stopped");
  })) << pane.screen();
  pane.send_key("Enter");
  EXPECT_TRUE(pane.wait_for("has been deleted!", std::chrono::seconds(30))) << pane.screen();
}

// From redirected input 1Ah is a byte of the answer, not a stop: "y" with it
// is no answer, and the question is asked again.
TEST(StopContinueScreenTest, RedirectedCtrlZByteIsPartOfTheAnswer) {
  SKIP_UNLESS_PANES_RUN();
  TempDrive drive;
  drive.make_dirs({"X"});
  PaneRun run;
  run.launcher = {"sh", "-c", "printf 'y\\032\\r\\nn\\r\\n' | \"$0\" \"$@\""};
  auto session = start_program(drive, {"/I"}, run);
  EXPECT_EQ(session->wait_exit(), 0) << session->screen();
  EXPECT_TRUE(drive.exists("X"));
}

TEST(StopContinueScreenTest, StopHandsTheTerminalBackAndContinueTakesItAndRedraws) {
  SKIP_UNLESS_PANES_RUN();
  TempDrive drive;
  drive.make_dirs({"X"});
  // A shell with job control runs the program as its foreground job, takes
  // the terminal when it stops and continues it with `fg` once told to.
  const std::string go = drive.path() + ".go";
  TmuxOptions options;
  options.command = {"bash", "-mc",
                     "\"$0\" /I; st=$?; while [ $st -eq 148 ]; do"
                     " while [ ! -e \"$1\" ]; do sleep 0.05; done; rm -f \"$1\"; fg >/dev/null;"
                     " st=$?; done; exit $st",
                     VOIDSCAN_EXE, go};
  options.unset = {"COMSPEC"};
  options.env = {{"VOIDSCAN_DRIVE", drive.path()}, {"LANG", "C.UTF-8"}};
  options.cwd = drive.path();
  auto session = std::make_unique<TmuxSession>(options);
  ASSERT_TRUE(session->wait_for(kQuestion)) << session->screen();
  // The program is the job shell's child.
  const pid_t pid = child_of(session->program_pid());
  ASSERT_GT(pid, 0);
  const std::string tty = session->display("#{pane_tty}");
  ASSERT_FALSE(tty.empty());

  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(wait_state(pid, 'T')) << "the program did not stop";
  // Stopped: the terminal is in its own mode again, the cursor shown.
  const std::string stopped = stty_of(tty);
  EXPECT_TRUE(has_flag(stopped, "echo")) << stopped;
  EXPECT_TRUE(has_flag(stopped, "icanon")) << stopped;
  EXPECT_TRUE(session->cursor().visible);

  // Something else writes over the picture meanwhile.
  {
    const int fd = ::open(tty.c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(fd, 0);
    const std::string scribble = "\x1b[H\x1b[2Jscribbled over";
    ASSERT_EQ(::write(fd, scribble.data(), scribble.size()), static_cast<ssize_t>(scribble.size()));
    ::close(fd);
  }
  ASSERT_TRUE(session->wait_for("scribbled over")) << session->screen();

  std::ofstream(go) << "";
  // The whole picture comes back at once, with the question waiting.
  ASSERT_TRUE(session->wait_for([&](const std::vector<std::string>& rows) {
    return rows[9] == std::string(kQuestion) && rows[7] == "    C:\\X is Empty!" &&
           rows[0].find("scribbled") == std::string::npos;
  })) << session->screen();
  const std::string going = stty_of(tty);
  EXPECT_TRUE(has_flag(going, "-echo")) << going;
  EXPECT_TRUE(has_flag(going, "-icanon")) << going;

  // Raw again: Enter ends the answer.
  session->send_text("y");
  session->send_key("Enter");
  ASSERT_TRUE(session->wait_for("C:\\X has been deleted!  Press any key to continue"))
      << session->screen();
  EXPECT_FALSE(drive.exists("X"));
  ASSERT_EQ(session->type_until_exit("x"), 0) << session->screen();
  EXPECT_EQ(session->check_terminal_usable(), "") << session->stty_after();
  ::unlink(go.c_str());
}

// A resize while the program waits at the question is drawn at once: the
// grid's top-left part that fits a smaller terminal, then the whole of it
// again when the terminal grows back, with nothing typed meanwhile.
TEST(StopContinueScreenTest, AResizeAtTheQuestionIsDrawnAtOnce) {
  SKIP_UNLESS_PANES_RUN();
  TempDrive drive;
  drive.make_dirs({"X"});
  auto session = start_program(drive, {"/I"});
  ASSERT_TRUE(session->wait_for(kQuestion)) << session->screen();
  const std::vector<std::string> full = session->rows();

  session->resize(30, 12);
  ASSERT_TRUE(session->wait_for([&](const std::vector<std::string>& rows) {
    return rows.size() >= 12 && rows[7] == "    C:\\X is Empty!" &&
           rows[9] == std::string(kQuestion).substr(0, 30);
  })) << session->screen();

  session->resize(80, 25);
  ASSERT_TRUE(session->wait_for([&](const std::vector<std::string>& rows) { return rows == full; }))
      << session->screen();
  session->send_text("n");
  session->send_key("Enter");
  EXPECT_EQ(session->wait_exit(), 0) << session->screen();
  EXPECT_TRUE(drive.exists("X"));
}

}  // namespace
}  // namespace voidscan::testing
