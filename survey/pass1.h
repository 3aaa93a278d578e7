// Pass 1: has the command interpreter list the whole drive and keeps the
// path of every " Directory of" header, upper-cased, as the candidate list.
#pragma once

#include <string>
#include <string_view>

#include "modes/run_state.h"

namespace voidscan {

// True when `line` is a header of the recursive listing; `candidate` then
// holds its upper-cased path. A header of 13 to 17 bytes ends the run (error 5).
bool candidate_from_listing_line(std::string_view line, std::string& candidate);

// On return root + "work.tmp" holds the candidate list and no channel is open.
void run_pass1(RunState& state);

}  // namespace voidscan
