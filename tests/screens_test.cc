// The program's screens as a user sees them: the real program in an 80x25
// tmux pane with a temporary drive, and the terminal it leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/cp437.h"
#include "run/fixed_screens.h"
#include "testsupport/tmux_session.h"

namespace voidscan {
namespace {

using testing::TmuxOptions;
using testing::TmuxSession;

constexpr std::string_view kKeyWait = "Hit any key to return to system";

// A grid line as the terminal shows it in a UTF-8 locale, trailing blanks
// removed as the pane capture does.
std::string shown(std::string_view cp437_line, size_t width = 80) {
  std::string text;
  for (size_t i = 0; i < cp437_line.size() && i < width; ++i) {
    text += cp437_utf8(static_cast<uint8_t>(cp437_line[i]));
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The finished help screen: the title row has scrolled away, banner rows 2
// to 4 stand on rows 1 to 3, the help lines on rows 4 to 23; rows 24 and 25
// are empty (the prompt follows on row 24).
std::vector<std::string> expected_help_screen(size_t width = 80, size_t height = 25) {
  std::vector<std::string> rows;
  for (size_t i = 1; i < banner_lines().size(); ++i)
    rows.push_back(shown(banner_lines()[i], width));
  for (std::string_view line : help_lines()) rows.push_back(shown(line, width));
  rows.resize(height);
  return rows;
}

class ScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS_PANES_RUN();
    char dir_template[] = "/tmp/voidscan-drive-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    drive_ = dir_template;
  }
  void TearDown() override {
    if (!drive_.empty()) std::filesystem::remove_all(drive_);
  }

  TmuxOptions options_for(std::vector<std::string> arguments, std::string lang = "C.UTF-8",
                          int width = 80, int height = 25) {
    TmuxOptions options;
    options.command = {VOIDSCAN_EXE};
    options.command.insert(options.command.end(), arguments.begin(), arguments.end());
    options.env = {{"VOIDSCAN_DRIVE", drive_.string()}, {"LANG", lang}};
    options.cwd = drive_.string();
    options.width = width;
    options.height = height;
    return options;
  }
  std::unique_ptr<TmuxSession> start(std::vector<std::string> arguments,
                                     std::string lang = "C.UTF-8", int width = 80,
                                     int height = 25) {
    return std::make_unique<TmuxSession>(options_for(std::move(arguments), lang, width, height));
  }

  // The rows up to (not including) the prompt row, which the shell writes.
  static std::vector<std::string> program_rows(TmuxSession& session, int prompt_row) {
    std::vector<std::string> rows = session.rows();
    if (prompt_row > 0) rows[prompt_row - 1].clear();
    return rows;
  }

  std::filesystem::path drive_;
};

TEST_F(ScreensTest, NoArgumentShowsHelpScreenAndLeavesPromptOnRow24) {
  auto session = start({});
  ASSERT_EQ(session->wait_exit(), 0) << session->screen();
  EXPECT_EQ(session->cursor_after().row, 24);
  EXPECT_EQ(session->cursor_after().column, 1);
  const int prompt = session->prompt_row();
  EXPECT_EQ(prompt, 24) << session->screen();
  EXPECT_EQ(program_rows(*session, prompt), expected_help_screen()) << session->screen();
  // The rule of code page 437 byte C4h, drawn as box-drawing lines.
  std::string rule(9, ' ');
  for (int i = 0; i < 56; ++i) rule += "\u2500";
  EXPECT_EQ(session->rows()[1], rule);
  EXPECT_EQ(session->check_terminal_usable(), "");
}

TEST_F(ScreensTest, TailsThatAreNotOneSwitchShowHelpScreen) {
  const std::vector<std::vector<std::string>> tails = {
      {"/T "}, {"/X"}, {"T"}, {"/TEST"}, {"-T"}, {"/T", "/I"}, {"\t/T"},
  };
  const std::vector<std::string> help = expected_help_screen();
  for (const auto& tail : tails) {
    SCOPED_TRACE("tail: [" + tail[0] + (tail.size() > 1 ? " " + tail[1] : "") + "]");
    auto session = start(tail);
    // A mistyped command line: the help screen as always, a usage status
    // and, on row 24 where the help left the cursor, the line on standard
    // error that says so.
    ASSERT_EQ(session->wait_exit(), 2) << session->screen();
    const int prompt = session->prompt_row();
    EXPECT_EQ(prompt, 25) << session->screen();
    std::vector<std::string> rows = program_rows(*session, prompt);
    EXPECT_EQ(rows[23].rfind("voidscan: not a switch: \"", 0), 0u) << session->screen();
    rows[23].clear();
    EXPECT_EQ(rows, help) << session->screen();
  }
}

TEST_F(ScreensTest, AsciiLocaleDrawsRuleWithStandIns) {
  auto session = start({}, "C");
  ASSERT_EQ(session->wait_exit(), 0) << session->screen();
  EXPECT_EQ(session->rows()[1], std::string(9, ' ') + std::string(56, '-'));
  EXPECT_EQ(session->rows()[3], std::string(help_lines()[0]));
}

TEST_F(ScreensTest, SmallTerminalShowsThePartOfTheGridThatFits) {
  auto session = start({}, "C.UTF-8", 60, 20);
  ASSERT_EQ(session->wait_exit(), 0) << session->screen();
  // The Console cursor (row 24) lies below the terminal: the terminal cursor
  // waits on its last row.
  EXPECT_EQ(session->cursor_after().row, 20);
  EXPECT_EQ(session->cursor_after().column, 1);
  std::vector<std::string> rows = session->rows();
  rows.back().clear();  // the prompt
  std::vector<std::string> expected = expected_help_screen(60, 20);
  expected.back().clear();
  EXPECT_EQ(rows, expected) << session->screen();
}

// A survey of an empty drive: both passes run and the closing screen follows.
TEST_F(ScreensTest, LowerCaseSwitchOnEmptyDriveEndsWithClosingScreen) {
  auto session = start({"/t"});
  ASSERT_EQ(session->wait_exit(), 0) << session->screen();
  const int prompt = session->prompt_row();
  EXPECT_EQ(prompt, 6) << session->screen();
  std::vector<std::string> expected;
  for (const auto& line : banner_lines()) expected.push_back(shown(line));
  expected.push_back("Finished!");
  expected.resize(25);
  EXPECT_EQ(program_rows(*session, prompt), expected) << session->screen();
  EXPECT_EQ(session->check_terminal_usable(), "");
}

// A Delete-mode run on a drive with an empty directory and no protection
// list stops with a fatal error and waits for a key.
class FatalStopTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    if (IsSkipped()) return;
    std::filesystem::create_directory(drive_ / "OLD");
    session_ = start({"/D"});
    ASSERT_TRUE(session_->wait_for(kKeyWait)) << session_->screen();
  }

  int key_wait_row() {
    const std::vector<std::string> rows = session_->rows();
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i] == kKeyWait) return static_cast<int>(i) + 1;
    }
    return 0;
  }

  std::unique_ptr<TmuxSession> session_;
};

TEST_F(FatalStopTest, KeyEndsRunWithPromptBelowTheKeyWait) {
  const int wait_row = key_wait_row();
  ASSERT_GE(wait_row, 3) << session_->screen();
  const std::vector<std::string> rows = session_->rows();
  EXPECT_EQ(rows[wait_row - 2], "") << session_->screen();
  EXPECT_NE(rows[wait_row - 3].find(" in module VOIDSCAN at address "), std::string::npos)
      << session_->screen();

  // Keys that arrive during the pause before the wait are dropped with the
  // type-ahead, so the key is typed again if the first one went that way.
  ASSERT_EQ(session_->type_until_exit("x"), 53) << session_->screen();
  // The end's line on standard error comes between the key wait and the prompt.
  EXPECT_EQ(session_->prompt_row(), wait_row + 2) << session_->screen();
  EXPECT_EQ(session_->rows()[wait_row].rfind("voidscan: C:\\NODELETE.SUB: File not found (53)", 0),
            0u)
      << session_->screen();
  EXPECT_EQ(session_->check_terminal_usable(), "");
  EXPECT_TRUE(std::filesystem::is_directory(drive_ / "OLD"));
}

class FatalSignalTest : public FatalStopTest, public ::testing::WithParamInterface<int> {};

// The terminal is raw with a hidden cursor at the key wait; a fatal signal
// must not leave it so.
TEST_P(FatalSignalTest, SignalAtTheKeyWaitRestoresTheTerminal) {
  const int signal_number = GetParam();
  ASSERT_TRUE(session_->signal_program(signal_number));
  EXPECT_EQ(session_->wait_exit(), 128 + signal_number) << session_->screen();
  EXPECT_EQ(session_->check_terminal_usable(), "") << session_->stty_after();
  EXPECT_TRUE(std::filesystem::is_directory(drive_ / "OLD"));
  EXPECT_GT(session_->prompt_row(), 0) << session_->screen();
}

// With the answers coming from a FIFO that never delivers, the program waits
// at the Interactive prompt with the terminal raw; Ctrl-C sent as SIGINT then
// ends it, and must leave the terminal usable.
TEST_F(ScreensTest, InterruptWithKeysFromAPipeRestoresTheTerminal) {
  std::filesystem::create_directory(drive_ / "EMPTY");
  const std::filesystem::path fifo =
      drive_.parent_path() / (drive_.filename().string() + ".answers");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A writer that holds the FIFO open and never writes.
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int fd = open(fifo.c_str(), O_WRONLY);
    pause();
    _exit(fd < 0);
  }
  struct KillAtEnd {
    pid_t pid;
    ~KillAtEnd() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } writer_guard{writer};
  TmuxOptions options = options_for({"/I"});
  options.stdin_file = fifo.string();
  TmuxSession session(options);
  ASSERT_TRUE(session.wait_for("Delete this Subdirectory [Y/N]?")) << session.screen();
  ASSERT_TRUE(session.signal_program(SIGINT));
  EXPECT_EQ(session.wait_exit(), 128 + SIGINT) << session.screen();
  EXPECT_EQ(session.check_terminal_usable(), "") << session.stty_after();
  EXPECT_TRUE(std::filesystem::is_directory(drive_ / "EMPTY"));
  std::filesystem::remove(fifo);
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, FatalSignalTest,
                         ::testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                           SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS, SIGTRAP, SIGPWR,
                                           SIGIO, SIGRTMIN + 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           const char* name = sigabbrev_np(info.param);
                           return name != nullptr ? std::string(name)
                                                  : "RT" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace voidscan
