// Delete mode: every empty directory is removed at once unless a line of the
// protection list "\nodelete.sub" names it.
#pragma once

#include <string>
#include <string_view>

#include "console/status_area.h"
#include "modes/run_state.h"

namespace voidscan {

// Whether a protection-list line names `directory`: upper-cased, one trailing
// backslash dropped, then equal byte for byte.
bool protection_line_matches(std::string_view line, std::string_view directory);

// Reads the protection list afresh on channel #3 and tells whether a line of
// it names `directory`. A missing list ends the run (error 53).
bool protection_list_names(RunState& state, const std::string& directory);

// Reads the protection list afresh, then reports the directory protected, or
// removes it and reports the outcome. A missing list ends the run (error 53).
void remove_unless_protected(RunState& state, StatusArea& status, const std::string& directory);

}  // namespace voidscan
