#include "system/external_interpreter.h"

#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>

#include "console/screen.h"
#include "platform/terminal.h"
#include "system/termination.h"

extern char** environ;

namespace voidscan {

void run_external_command(const std::string& program, std::string_view command_line,
                          CallSite where) {
  if (command_line.size() > kMaxExternalLine) fatal_error(err::kIllegalFunctionCall, where);

  // The interpreter draws on the terminal itself: it gets the picture as it
  // stands, the terminal's own mode and a visible cursor.
  console().flush();
  Terminal* terminal = active_terminal();
  if (terminal != nullptr) terminal->hand_back();

  std::string switch_c = "/C";
  std::string line(command_line);
  std::string name = program;
  char* argv[] = {name.data(), switch_c.data(), line.data(), nullptr};
  pid_t child = 0;
  // posix_spawn reports a failed exec itself, so a missing or unusable
  // program is told apart from one that ran and failed.
  const int failure = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ);
  if (failure == 0) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

  if (terminal != nullptr) terminal->take_over();
  if (failure != 0) {
    fatal_error(failure == ENOMEM ? err::kOutOfMemory : err::kIllegalFunctionCall, where);
  }
}

}  // namespace voidscan
