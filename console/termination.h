// How a run ends: normally, by a fatal error, or by a break stop. Every end
// passes through one end sequence, which gives the process's exit status.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/call_site.h"
#include "platform/error_numbers.h"

namespace voidscan {

// Thrown by the three ends; caught only by the entry, which then runs the end
// sequence. No other code catches it, so no caller ever gets control back.
struct RunEnd {
  bool stopped = false;  // fatal error or break stop (key wait applies)
  int error = 0;         // error number of a fatal error, 0 otherwise
  std::string location;  // "SSSS:OOOO" of the failing call site
};

// Normal end: after "Finished!", the help screen, or exhausted redirected
// input at a single-key wait.
[[noreturn]] void end_run();

// Fatal error `error_number`, located at the caller's call site.
[[noreturn]] void fatal_error(int error_number, CallSite where = CallSite::current());

// Break stop, entered from input_line once "*Break*" has been written.
[[noreturn]] void break_stop();

// End hooks run in registration order at every end.
void register_end_hook(std::function<void()> hook);

// How many end hooks are registered, and dropping those registered after the
// first `count`: for code that registers hooks of its own for a while.
std::size_t end_hook_count();
void drop_end_hooks_from(std::size_t count);

// The end sequence for `end`: report line (fatal error), end hooks, key wait
// (stopped, both standard handles the terminal), console hand-back. Returns the
// exit status: the number of the first error reported (the end's own, else an
// end hook's), else kBreakExitStatus after a break stop, else 0.
int run_end_sequence(const RunEnd& end);

// The exit status of a run ended by a break stop, as a shell gives a command
// ended by Ctrl-C.
inline constexpr int kBreakExitStatus = 130;

// The exit status when the drive cannot be opened and the run never starts.
inline constexpr int kDriveRefusedExitStatus = 2;

// The message of an error number ("File not found" for 53).
std::string_view error_message(int error_number);

// "message in module VOIDSCAN at address SSSS:OOOO", without line breaks.
std::string report_line(int error_number, std::string_view location);

// The fixed location that stands for a call site: two groups of four
// upper-case hexadecimal digits joined by a colon, the same for the same
// source file and line in every build.
std::string location_of(const CallSite& where);

// A source file's path within the project ("console/termination.cc"), from the
// path the compiler gave it, absolute or not.
std::string_view project_path(std::string_view file_name);

}  // namespace voidscan
