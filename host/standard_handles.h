// Whether standard input and standard output are the terminal, fixed once at
// start. A file, a pipe or /dev/null is not the terminal.
#pragma once

namespace voidscan {

struct StandardHandles {
  bool stdin_is_console = false;
  bool stdout_is_console = false;
  bool stderr_is_console = false;  // where the end's one-line notice goes
};

// Reads the flags from the host (isatty on handles 0, 1 and 2).
StandardHandles probe_standard_handles();

}  // namespace voidscan
