#include "system/external_interpreter.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "console/console_session.h"

extern char** environ;

namespace voidscan {

void run_external_command(ConsoleSession& console, const std::string& program,
                          std::string_view command_line, CallSite where) {
  if (command_line.size() > kMaxExternalLine) fatal_error(err::kIllegalFunctionCall, where);

  // The interpreter draws on the terminal itself: it gets the picture as it
  // stands, the terminal's own mode and a visible cursor.
  console.screen.flush();
  Terminal* terminal = console.terminal.get();
  if (terminal != nullptr) terminal->hand_back();

  std::string switch_c = "/C";
  std::string line(command_line);
  std::string name = program;
  char* argv[] = {name.data(), switch_c.data(), line.data(), nullptr};
  pid_t child = 0;
  // While the command runs, a break typed at the terminal is its business:
  // this process ignores Ctrl-C and Ctrl-\ meanwhile, as system() does, and
  // the command starts with the default actions.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction old_int {
  }, old_quit{};
  ::sigaction(SIGINT, &ignore, &old_int);
  ::sigaction(SIGQUIT, &ignore, &old_quit);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  // posix_spawn reports a failed exec itself, so a missing or unusable
  // program is told apart from one that ran and failed.
  const int failure = ::posix_spawn(&child, program.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  int status = 0;
  if (failure == 0) {
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // A command ended by Ctrl-C was stopped by the user, who meant the run.
  const bool interrupted = failure == 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);

  if (terminal != nullptr) terminal->take_over();
  if (interrupted) console.keyboard.break_between_directories();
  if (failure != 0) {
    fatal_error(failure == ENOMEM ? err::kOutOfMemory : err::kIllegalFunctionCall, where);
  }
}

}  // namespace voidscan
