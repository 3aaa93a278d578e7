// Running the command interpreter that COMSPEC names, as a child process.
#pragma once

#include <string>
#include <string_view>

#include "dos/call_site.h"

namespace voidscan {

struct ConsoleSession;

// The longest line such an interpreter is given.
inline constexpr size_t kMaxExternalLine = 124;

// Starts `program` with the arguments "/C" and `command_line`, the
// environment and the standard handles inherited, and waits for it. The
// terminal is handed back meanwhile. A line over kMaxExternalLine characters
// is error 5 before anything starts; a failed start is error 7 when memory
// ran out, else 5, located at `where`. A command ended by SIGINT (Ctrl-C
// typed while it ran) stops the run as a break between two directories.
// The picture and the terminal are `console`'s.
void run_external_command(ConsoleSession& console, const std::string& program,
                          std::string_view command_line, CallSite where);

}  // namespace voidscan
