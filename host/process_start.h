// What the process sets up for itself before a run begins.
#pragma once

#include <cstddef>

namespace voidscan {

// Output nobody reads any more (a pipe whose reader has gone) is dropped,
// with EPIPE for the writer, rather than ending the run half way with the
// terminal in raw mode.
void ignore_broken_pipes();

// The stack the program needs at most, on its own thread and on each
// thread it starts (which get the stack limit's size too), with room to
// spare.
inline constexpr std::size_t kStackNeeded = 256 * 1024;

// Whether the stack limit (ulimit -s) leaves the program kStackNeeded. A
// lower soft limit is raised where the hard limit allows; otherwise the run
// cannot start, since a stack that runs out ends the process with a signal
// rather than an error.
bool stack_limit_allows_a_run();

// A write beyond the process's file size limit (ulimit -f) fails with EFBIG
// and is reported ("Disk full") instead of ending the process by SIGXFSZ
// with the terminal left raw. Called once at start.
void report_oversized_writes();

}  // namespace voidscan
