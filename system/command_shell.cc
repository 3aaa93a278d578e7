#include "system/command_shell.h"

#include <cstdlib>
#include <string>

#include "console/console_session.h"
#include "system/builtin_interpreter.h"
#include "system/external_interpreter.h"

namespace voidscan {

void run_command(ConsoleSession& console, BuiltinInterpreter& builtin,
                 std::string_view command_line, CallSite where) {
  // The host has no \COMMAND.COM: without COMSPEC the built-in interpreter
  // stands in for it.
  const char* comspec = std::getenv("COMSPEC");
  if (comspec == nullptr || *comspec == '\0') {
    builtin.run(console.keyboard, command_line, where);
    return;
  }
  run_external_command(console, comspec, command_line, where);
}

}  // namespace voidscan
