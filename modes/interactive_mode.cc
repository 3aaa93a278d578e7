#include "modes/interactive_mode.h"

#include "console/keyboard.h"
#include "console/screen.h"
#include "console/status_area.h"
#include "dos/upper_case.h"
#include "system/directory_services.h"

namespace voidscan {

void ask_and_remove(RunState& state, const std::string& directory) {
  Console& screen = state.console.screen;
  Keyboard& keyboard = state.console.keyboard;
  std::string answer;
  do {
    prepare_place(screen, kQuestionPlace);
    answer = upper_case(keyboard.input_line("Delete this Subdirectory [Y/N]"));
  } while (answer != "Y" && answer != "N");
  if (answer == "N") return;

  int result = removal_result::kNotRemoved;
  remove_directory(state.dos.drive, directory + '\0', result, state.dos.journal.get());
  if (result == removal_result::kRemoved) {
    show_at(screen, kQuestionPlace, directory + " has been deleted!  Press any key to continue");
  } else {
    show_at(screen, kQuestionPlace,
            directory + " has been NOT deleted!  Press any key to continue");
  }
  while (keyboard.poll_key().empty()) {
  }
}

}  // namespace voidscan
