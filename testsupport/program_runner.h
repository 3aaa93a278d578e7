// Runs the voidscan executable as a user would from a script: arguments,
// environment additions, standard input from bytes, standard output captured.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace voidscan::testing {

struct ProgramResult {
  int exit_code = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string output;  // everything written to standard output
  std::string errors;  // standard error, when the run captures it
};

struct ProgramRun {
  std::vector<std::string> arguments;
  std::map<std::string, std::string> environment;  // added to (or replacing) ours
  std::vector<std::string> unset;                  // removed from ours
  std::optional<std::string> input;                // standard input bytes; nullopt: /dev/null
  std::string cwd;                                 // empty: the test's own
  // A command the program is started through, found on PATH, e.g.
  // {"prlimit", "--nofile=20", "--"}; empty: started directly.
  std::vector<std::string> launcher;
  std::string program;          // empty: the voidscan executable
  bool capture_errors = false;  // false: standard error is the test's own
};

// Runs the program and waits for it (at most `timeout_seconds`, then kills it).
ProgramResult run_program(const ProgramRun& run, int timeout_seconds = 120);

}  // namespace voidscan::testing
