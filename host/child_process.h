// Running another program as a child process and waiting for it to end, the
// way system() runs a command: while the child runs, this process ignores
// the terminal's break keys (Ctrl-C and Ctrl-\), which are the child's
// business, and the child starts with their default actions.
#pragma once

#include <string>
#include <vector>

namespace voidscan {

struct ChildOutcome {
  int start_error = 0;       // the host's error when the program could not start, else 0
  bool interrupted = false;  // the child ended by SIGINT (Ctrl-C typed while it ran)
};

// Starts `program` (a path) with `arguments` after its own name, the
// environment and the standard handles inherited, and waits for it.
ChildOutcome run_child(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace voidscan
