#include "system/external_interpreter.h"

#include <errno.h>

#include "console/console_session.h"
#include "console/termination.h"
#include "host/child_process.h"

namespace voidscan {

void run_external_command(ConsoleSession& console, const std::string& program,
                          std::string_view command_line, CallSite where) {
  if (command_line.size() > kMaxExternalLine) fatal_error(err::kIllegalFunctionCall, where);

  // The interpreter draws on the terminal itself: it gets the picture as it
  // stands, the terminal's own mode and a visible cursor.
  console.screen.flush();
  Terminal* terminal = console.terminal.get();
  if (terminal != nullptr) terminal->hand_back();

  // While the command runs, a break typed at the terminal is its business.
  const ChildOutcome outcome = run_child(program, {"/C", std::string(command_line)});
  // A command ended by Ctrl-C was stopped by the user, who meant the run.
  const bool interrupted = outcome.interrupted;
  const int failure = outcome.start_error;

  if (terminal != nullptr) terminal->take_over();
  if (interrupted) console.keyboard.break_between_directories();
  if (failure != 0) {
    fatal_error(failure == ENOMEM ? err::kOutOfMemory : err::kIllegalFunctionCall, program, where);
  }
}

}  // namespace voidscan
