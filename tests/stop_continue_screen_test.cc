// A stop and a continue at the Interactive question, as job control gives
// them: the terminal is the shell's while the program is stopped, and the
// program's again (raw mode, the whole picture) once it goes on, so that the
// question can still be answered.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/program_pane.h"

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

TEST(StopContinueScreenTest, StopHandsTheTerminalBackAndContinueTakesItAndRedraws) {
  if (!TmuxSession::available())
    GTEST_SKIP() << "tmux is not installed; whole-program tests skipped";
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
  if (!TmuxSession::available())
    GTEST_SKIP() << "tmux is not installed; whole-program tests skipped";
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
