/*
 * Asks for the COMSPEC path on every call and sends the command either to that program or to the
 * built-in interpreter. Both functions bracket the external program with the same two calls on the
 * built-in one, which may hold a listing in memory.
 */
#include "system/command_shell.h"

#include <string>

#include "console/console_session.h"
#include "host/environment.h"
#include "system/builtin_interpreter.h"
#include "system/external_interpreter.h"

namespace voidscan {

void run_command(ConsoleSession& console, BuiltinInterpreter& builtin,
                 std::string_view command_line, CallSite where) {
  // The host has no \COMMAND.COM: without COMSPEC the built-in interpreter
  // stands in for it.
  if (const char* comspec = command_interpreter_path()) {
    // A listing still held back must reach the disk first, or the program would find the file's
    // older content.
    builtin.write_held();
    run_external_command(console, comspec, command_line, where);
    builtin.after_external_command();
    return;
  }
  builtin.run(console.keyboard, command_line, where);
}

std::optional<std::string_view> run_listing_command(ConsoleSession& console,
                                                    BuiltinInterpreter& builtin,
                                                    std::string_view command_line,
                                                    std::string_view pattern,
                                                    std::string_view target, CallSite where) {
  if (const char* comspec = command_interpreter_path()) {
    builtin.write_held();
    run_external_command(console, comspec, command_line, where);
    builtin.after_external_command();
    // The program wrote the target itself, so no text is in memory to hand back.
    return std::nullopt;
  }
  return builtin.list(console.keyboard, pattern, target, where);
}

}  // namespace voidscan
