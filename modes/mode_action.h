// What a run does with each empty directory pass 2 finds, by its mode: the
// one place that turns a RunMode into an action.
#pragma once

#include <string>

#include "console/status_area.h"
#include "modes/run_mode.h"
#include "modes/run_state.h"

namespace voidscan {

// Whether the run's mode asks a question about every finding (and so must
// show each one at the terminal even while standard output goes elsewhere).
constexpr bool asks_about_findings(RunMode mode) {
  switch (mode) {
    case RunMode::Test:
    case RunMode::Delete:
      return false;
    case RunMode::Interactive:
      return true;
  }
  return false;
}

// Acts on the empty directory `directory` ("C:\A\B"), whose finding line
// `finding` the status area already shows, as state.mode says: Test writes
// it to the report, Interactive asks, Delete removes it unless protected.
void act_on_finding(RunState& state, StatusArea& status, const std::string& directory,
                    const std::string& finding);

}  // namespace voidscan
