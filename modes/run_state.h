// The run's variables, which the driver, the passes and the mode actions read
// and write for the whole run.
#pragma once

#include <string>

#include "console/console_session.h"
#include "modes/dos_system.h"
#include "modes/removed_paths.h"
#include "modes/run_mode.h"

namespace voidscan {

struct RunState {
  // A run on the drive that lies on `files` (installed into dos.drive).
  explicit RunState(HostFileSystem& files) : dos(files) {}

  std::string command;           // the command tail, upper-cased
  RunMode mode = RunMode::Test;  // what the command chose; set before the survey starts
  std::string mode_label;        // "(TEST Mode)", "(INTERACTIVE Mode)", "(DELETE Mode)" or empty
  std::string root;              // "\": every file the program names lies there
  int report_count = 0;          // findings written to the report file in this run
  std::string command_line;      // the last line handed to run_command
  RemovedPaths removed;          // where this run removed directories

  // The console side of the run: the screen, the keys, the terminal, the
  // standard handles and the end hooks. The passes and modes reach it as
  // state.console; the DOS services below are handed it, or the part they
  // need, as a parameter.
  ConsoleSession console;

  // The drive's side of the run: the host file system, the drive and its DOS
  // tree, the text channels and the built-in interpreter. The passes and
  // modes reach them here, and hand the parts down to the DOS services.
  DosSystem dos;
};

}  // namespace voidscan
