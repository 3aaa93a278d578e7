// The environment's variables the program reads: the drive (VOIDSCAN_DRIVE),
// the removal journal (VOIDSCAN_JOURNAL) and the command interpreter that
// stands in for \COMMAND.COM (COMSPEC). Each is read when it is needed, so a
// variable changed during the run counts from its next use.
#pragma once

namespace voidscan {

// The value of the variable `name` when it is set and not empty; nullptr
// otherwise (an empty value counts as unset).
const char* environment_value(const char* name);

// The program COMSPEC names; nullptr when the built-in interpreter serves.
const char* command_interpreter_path();

}  // namespace voidscan
