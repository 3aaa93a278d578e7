// The run's variables, which the driver, the passes and the mode actions read
// and write for the whole run.
#pragma once

#include <string>

#include "console/console_session.h"

namespace voidscan {

struct RunState {
  std::string command;       // the command tail, upper-cased
  std::string mode_label;    // "(TEST Mode)", "(INTERACTIVE Mode)", "(DELETE Mode)" or empty
  std::string root;          // "\": every file the program names lies there
  int report_count = 0;      // findings written to the report file in this run
  std::string command_line;  // the last line handed to run_command

  // The console side of the run: the screen, the keys, the terminal, the
  // standard handles and the end hooks. The passes and modes reach it as
  // state.console; the DOS services below are handed it, or the part they
  // need, as a parameter.
  ConsoleSession console;
};

}  // namespace voidscan
