// Whole-program tests on a real terminal: the program runs in a tmux pane of
// its own tmux server, under bash, and the test reads the pane as the user
// would see it and types keys into it.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace voidscan::testing {

// Skips the test that it stands in (its body or its SetUp) where the program
// cannot be run in a pane here, with the reason.
#define SKIP_UNLESS_PANES_RUN()                                            \
  if (::voidscan::testing::TmuxSession::available()) {                     \
  } else                                                                   \
    GTEST_SKIP() << ::voidscan::testing::TmuxSession::unavailable_reason() \
                 << "; whole-program tests skipped"

struct TmuxOptions {
  // The program and its arguments, passed to it as they are.
  std::vector<std::string> command;
  // Set for the program (LC_ALL and LC_CTYPE are cleared, so LANG decides).
  std::vector<std::pair<std::string, std::string>> env;
  // Removed from the program's environment before `env` is set.
  std::vector<std::string> unset;
  // The program's working directory; empty: the test's own.
  std::string cwd;
  // A file the program reads as its standard input instead of the terminal;
  // empty: the terminal.
  std::string stdin_file;
  int width = 80;
  int height = 25;
};

class TmuxSession {
 public:
  // The prompt of the shell that takes the terminal after the program.
  static constexpr std::string_view kPrompt = "PROMPT> ";
  static constexpr std::chrono::milliseconds kDefaultDeadline{10000};

  // Whether tmux can be run and a pseudo-terminal made; tests skip when not,
  // with unavailable_reason() as the message.
  static bool available();
  // Why the whole-program terminal tests cannot run here; empty when they can.
  static std::string unavailable_reason();

  // Starts the program in a pane of options.width x options.height. When it
  // ends, its exit status and the terminal's `stty -a` are recorded and an
  // interactive bash continues on the same terminal with kPrompt.
  explicit TmuxSession(const TmuxOptions& options);
  // Kills the tmux server and everything in it.
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // The pane's rows as text (UTF-8), trailing blanks removed; always
  // options.height of them.
  std::vector<std::string> rows();
  // The pane's rows joined with '\n', for failure messages.
  std::string screen();

  // Polls the pane until `text` shows somewhere, or `predicate` holds for the
  // rows; false at the deadline.
  bool wait_for(std::string_view text, std::chrono::milliseconds deadline = kDefaultDeadline);
  bool wait_for(const std::function<bool(const std::vector<std::string>&)>& predicate,
                std::chrono::milliseconds deadline = kDefaultDeadline);

  // Types `text` as it is; presses the keys named as tmux names them
  // ("Enter", "Escape", "C-c", "F1").
  void send_text(std::string_view text);
  void send_key(std::string_view key_name);

  struct Cursor {
    int row = 0;  // from 1
    int column = 0;
    bool visible = false;
  };
  Cursor cursor();

  // Types `text` again and again until the program ends, for the key wait at
  // a stop, which drops keys typed during its pause; the status as wait_exit
  // gives it, nullopt if the program was still running after `attempts`.
  std::optional<int> type_until_exit(std::string_view text, int attempts = 5);

  // A tmux format expanded for the pane, e.g. "#{pane_title}", which output
  // of the program could have set; trailing line break removed.
  std::string display(std::string_view format);

  // Resizes the pane's window, as a user resizing the terminal would.
  void resize(int width, int height);

  // The program's process while it runs; 0 once it has ended.
  pid_t program_pid();
  // Sends `signal` to the program's process, as another process would;
  // false when it is not running or the signal could not be sent.
  bool signal_program(int signal);

  // Waits for the program to end and gives its status as the shell reports
  // it (128 + N after signal N); nullopt at the deadline.
  std::optional<int> wait_exit(std::chrono::milliseconds deadline = kDefaultDeadline);

  // `stty -a` of the terminal right after the program (after wait_exit).
  std::string stty_after();
  // The terminal cursor right after the program (after wait_exit); row 0 if
  // it could not be read.
  Cursor cursor_after();

  // The row (from 1) on which the shell's prompt appeared after the program,
  // at column 1; 0 if it did not by the deadline.
  int prompt_row(std::chrono::milliseconds deadline = kDefaultDeadline);

  // Empty when the terminal is left usable after the program: echo and
  // canonical input on, the cursor visible; else what is wrong. Call after
  // wait_exit.
  std::string check_terminal_usable();

 private:
  std::string tmux(const std::vector<std::string>& arguments, int* status = nullptr);
  std::string read_state_file(const char* name);

  std::string socket_;
  std::string state_dir_;
  int height_ = 25;
  pid_t pane_pid_ = 0;
};

}  // namespace voidscan::testing
