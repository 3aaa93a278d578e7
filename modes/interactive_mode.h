// Interactive mode: the user answers Y or N for each empty directory; after a
// removal attempt the result is shown and a key is awaited.
#pragma once

#include <string>

#include "console/status_area.h"
#include "modes/run_state.h"

namespace voidscan {

void ask_and_remove(RunState& state, StatusArea& status, const std::string& directory);

}  // namespace voidscan
