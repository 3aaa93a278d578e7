// For tests: both passes of a survey on a prepared run state, in-process, as
// the run driver makes them, in the mode the test chose.
#pragma once

#include <optional>
#include <string>

#include "console/termination.h"
#include "modes/run_state.h"
#include "run/run_driver.h"
#include "survey/pass1.h"
#include "survey/pass2.h"

namespace voidscan {

// Puts `state` in the mode of `command` ("/T", "/I" or "/D"), with its
// label, as the run driver does.
inline void take_mode_of(RunState& state, const std::string& command) {
  state.command = command;
  state.mode = *run_mode_for(command);
  state.mode_label = mode_label_for(command);
}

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
