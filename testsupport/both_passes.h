// For tests: both passes of a survey on a prepared run state, in-process, as
// the run driver makes them.
#pragma once

#include <optional>

#include "console/termination.h"
#include "modes/run_state.h"
#include "survey/pass1.h"
#include "survey/pass2.h"

namespace voidscan {

// Runs pass 1 and pass 2 on `state`; how the run ended when it did not get
// through both (a fatal error, a break), else nothing.
inline std::optional<RunEnd> run_both_passes(RunState& state) {
  try {
    run_pass1(state);
    run_pass2(state);
  } catch (const RunEnd& end) {
    return end;
  }
  return std::nullopt;
}

}  // namespace voidscan
