// A command line for the built-in interpreter, taken apart the way the DOS
// command interpreter does it: the command word, switches ("/X") wherever
// they stand, an optional "> target", and what is left as the argument text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voidscan {

struct CommandLine {
  std::string verb;                   // the command word, upper-cased
  std::string arguments;              // the rest, without switches, trimmed
  std::vector<std::string> switches;  // upper-cased, without the "/"
  std::optional<std::string> output;  // the redirection target
};

// nullopt when there is no command word or ">" names no target. The last ">"
// is the redirection: a path of the drive may hold ">" but never "/", so the
// target ends at a blank or a "/". Blanks inside the argument text stay, so a
// path with blanks in its names is one argument.
std::optional<CommandLine> parse_command_line(std::string_view line);

// The argument text split at blanks.
std::vector<std::string> split_arguments(std::string_view arguments);

}  // namespace voidscan
