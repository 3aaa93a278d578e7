// What the process sets up for itself before a run begins.
#pragma once

namespace voidscan {

// Output nobody reads any more (a pipe whose reader has gone) is dropped,
// with EPIPE for the writer, rather than ending the run half way with the
// terminal in raw mode.
void ignore_broken_pipes();

}  // namespace voidscan
