/*
 * Asks about one empty directory until the answer is Y or N, then tries the removal, shows its
 * outcome and waits for a key. A directory that was removed is also entered in state.removed.
 */
#include "modes/interactive_mode.h"

#include "console/keyboard.h"
#include "console/screen.h"
#include "console/status_area.h"
#include "dos/upper_case.h"
#include "system/directory_services.h"

namespace voidscan {

void ask_and_remove(RunState& state, StatusArea& status, const std::string& directory) {
  Keyboard& keyboard = state.console.keyboard;
  std::string answer;
  do {
    status.prepare_question();
    answer = upper_case(keyboard.input_line("Delete this Subdirectory [Y/N]"));
  } while (answer != "Y" && answer != "N");
  if (answer == "N") return;

  // As in Delete mode: nothing is removed that redirected output does not show.
  state.console.screen.deliver_output();
  // Starting from kNotRemoved means that only a result of kRemoved counts as success.
  int result = removal_result::kNotRemoved;
  // The path goes out with a trailing NUL, unlike in the messages.
  remove_directory(state.dos.drive, directory + '\0', result, state.dos.journal.get());
  if (result == removal_result::kRemoved) {
    state.removed.add(directory);
    status.show_answer_result(directory + " has been deleted!  Press any key to continue");
  } else {
    status.show_answer_result(directory + " has been NOT deleted!  Press any key to continue");
  }
  while (keyboard.poll_key().empty()) {
  }
}

}  // namespace voidscan
