// How a run ends: normally, by a fatal error, or by a break stop. Every end
// passes through one end sequence, which gives the process's exit status.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/call_site.h"
#include "dos/error_numbers.h"

namespace voidscan {

// Thrown by the three ends; caught only by the entry, which then runs the end
// sequence. No other code catches it, so no caller ever gets control back.
// Which of the normal ends a run took; what a stopped run (fatal error,
// break stop) is comes from RunEnd::error.
enum class EndCause {
  Finished,         // after "Finished!", or an end of the run's own
  HelpAsked,        // the help screen for an empty tail or one that asks for it
  HelpUnknownTail,  // the help screen for any other tail: a mistyped command line
  InputEnded,       // redirected input ran out at a single-key wait
};

struct RunEnd {
  bool stopped = false;  // fatal error or break stop (key wait applies)
  int error = 0;         // error number of a fatal error, 0 otherwise
  std::string location;  // "SSSS:OOOO" of the failing call site
  // The file or directory the failure concerns, as the program names it
  // ("C:\NODELETE.SUB", "standard input"); empty where there is none.
  std::string subject;
  EndCause cause = EndCause::Finished;
};

// Normal end: after "Finished!", the help screen, or exhausted redirected
// input at a single-key wait.
[[noreturn]] void end_run(EndCause cause = EndCause::Finished);

// Fatal error `error_number`, located at the caller's call site.
[[noreturn]] void fatal_error(int error_number, CallSite where = CallSite::current());
// The same for a failure that concerns the file or directory `subject`.
[[noreturn]] void fatal_error(int error_number, std::string_view subject,
                              CallSite where = CallSite::current());

// Break stop, entered from Keyboard::input_line once "*Break*" has been written.
[[noreturn]] void break_stop();

// What must happen at every end of a run (open files closed, ...), in the
// order it was added. Owned by the run, so that each run (and each test) has
// its own.
class EndHooks {
 public:
  void add(std::function<void()> hook) { hooks_.push_back(std::move(hook)); }

  // How many hooks there are, and dropping those added after the first
  // `count`: for code that adds hooks of its own for a while.
  std::size_t count() const { return hooks_.size(); }
  void drop_from(std::size_t count) {
    if (count < hooks_.size()) hooks_.resize(count);
  }

  // Runs every hook in order. A hook that fails reports its failure through
  // `report` and is run again: each failure frees what failed, so the rest is
  // still handled and nothing twice. Returns the first error reported, or 0.
  int run(const std::function<void(const RunEnd&)>& report);

 private:
  std::vector<std::function<void()>> hooks_;
};

struct ConsoleSession;

// The end sequence for `end`: report line (fatal error), the session's end
// hooks, key wait (stopped, both standard handles the terminal), console
// hand-back. Returns the exit status: the number of the first error reported
// (the end's own, else an end hook's), else kBreakExitStatus after a break
// stop, else kUsageExitStatus after the help screen for an unknown tail, else
// 0. `deciding` (when given) receives the end that decided the status: `end`
// itself, or the end hook's failure that reported the first error.
int run_end_sequence(const RunEnd& end, ConsoleSession& session, RunEnd* deciding = nullptr);

// The exit status of a run ended by a break stop, as a shell gives a command
// ended by Ctrl-C.
inline constexpr int kBreakExitStatus = 130;

// The exit status when the drive cannot be opened and the run never starts.
inline constexpr int kDriveRefusedExitStatus = 2;

// The exit status of the help screen shown for a tail that did not ask for
// it (a mistyped switch), as command-line tools give a usage error.
inline constexpr int kUsageExitStatus = 2;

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
