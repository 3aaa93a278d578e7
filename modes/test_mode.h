// Test mode: every empty directory found is appended to the report file
// "\empty.sub"; nothing is removed.
#pragma once

#include <string_view>

#include "modes/run_state.h"

namespace voidscan {

// The first finding of a run replaces an earlier report; the file is opened
// and closed for every finding, so it is complete on disk after each one.
void report_finding(RunState& state, std::string_view finding_line);

}  // namespace voidscan
