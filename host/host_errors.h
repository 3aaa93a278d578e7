// Which of the program's error numbers a refusal by the host stands for. One
// table for every module that turns an errno into a fatal error.
#pragma once

namespace voidscan {

// What the program was doing when the host refused.
enum class HostAction {
  FindPath,   // opening the directories of a path, one by one from the root
  OpenInput,  // opening an existing file for reading
  OpenWrite,  // opening or creating a file for writing (Output and Append)
  Read,       // reading data of an open file
  Write,      // writing data, or cutting an open file's old contents
  Close,      // closing an open file
};

// The error number for `host_errno` met during `action`: the table's entry,
// else the action's own default (76, 53, 75, 75, 75, 75 in the order above).
int error_number_for(int host_errno, HostAction action);

}  // namespace voidscan
