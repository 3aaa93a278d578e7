// The run's variables, which the driver, the passes and the mode actions read
// and write for the whole run.
#pragma once

#include <string>

namespace voidscan {

struct RunState {
  std::string command;       // the command tail, upper-cased
  std::string mode_label;    // "(TEST Mode)", "(INTERACTIVE Mode)", "(DELETE Mode)" or empty
  std::string root;          // "\": every file the program names lies there
  int report_count = 0;      // findings written to the report file in this run
  std::string command_line;  // the last line handed to run_command
};

}  // namespace voidscan
