/*
 * Hands a finding to the one action its mode calls for. Test uses only the finding line, while the
 * other two modes take the bare directory.
 */
#include "modes/mode_action.h"

#include "modes/delete_mode.h"
#include "modes/interactive_mode.h"
#include "modes/test_mode.h"

namespace voidscan {

void act_on_finding(RunState& state, StatusArea& status, const std::string& directory,
                    const std::string& finding) {
  switch (state.mode) {
    case RunMode::Test:
      report_finding(state, finding);
      return;
    case RunMode::Interactive:
      ask_and_remove(state, status, directory);
      return;
    case RunMode::Delete:
      remove_unless_protected(state, status, directory);
      return;
  }
}

}  // namespace voidscan
