// Pass 2: tests every candidate for emptiness, in list order, hands each
// empty directory to the action of the run's mode, and deletes the work files.
#pragma once

#include <string_view>

#include "modes/run_state.h"

namespace voidscan {

// A line of a directory's listing that names an entry: not empty, and its
// first byte is neither a blank nor ".".
bool is_entry_line(std::string_view line);

void run_pass2(RunState& state);

}  // namespace voidscan
