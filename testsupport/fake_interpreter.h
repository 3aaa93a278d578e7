// For tests: a command interpreter for COMSPEC, in Python, that carries out
// the survey's commands on the drive ($VOIDSCAN_DRIVE) as COMMAND.COM would:
// DIR \*.* /S, DIR of one directory, DEL (a wildcard deletes every file the
// pattern takes, so a clean-up by pattern would cost the user's files), REN.
// What else it does is asked for through its environment:
// - LOG: every command line is appended to this file first;
// - HOLD_DIR: before the listing of one directory and before the deletion
//   of \work.sub, the command line is written to $HOLD_DIR/held, and the
//   command waits until the test removes that file (a minute at most);
// - TAKE_LIST: at the rename, another user's file takes the candidate
//   list's name first, so that the rename fails.
#pragma once

#include <string>

#include "testsupport/temp_drive.h"

namespace voidscan::testing {

// Writes the interpreter as "interpreter" into `dir`, executable by every
// user; its host path, for COMSPEC.
std::string install_fake_interpreter(const TempDrive& dir);

}  // namespace voidscan::testing
