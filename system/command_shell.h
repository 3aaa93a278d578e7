// Hands one command line to the command interpreter and waits until it has
// finished. Only what the command leaves on disk tells its outcome.
#pragma once

#include <optional>
#include <string_view>

#include "dos/call_site.h"

namespace voidscan {

class BuiltinInterpreter;
struct ConsoleSession;

// COMSPEC unset: `builtin`, the built-in interpreter (DIR, DEL, REN with >
// redirection). COMSPEC set: that program with "/C" and the line; a line over
// 124 characters, or a failed start, ends the run (error 5, or 7 for memory).
// Either looks at `console` for a break; the program gets the terminal.
void run_command(ConsoleSession& console, BuiltinInterpreter& builtin,
                 std::string_view command_line, CallSite where = CallSite::current());

// Runs `command_line`, which is "DIR `pattern` > `target`", as run_command
// does. Where the built-in interpreter ran it, the listing that the target
// now holds (valid until its next command); nullopt where the target must be
// read from the drive to know what it holds.
std::optional<std::string_view> run_listing_command(
    ConsoleSession& console, BuiltinInterpreter& builtin, std::string_view command_line,
    std::string_view pattern, std::string_view target, CallSite where = CallSite::current());

}  // namespace voidscan
