// The command interpreter that stands in for \COMMAND.COM when COMSPEC is not
// set: DIR, DEL and REN on the drive, with "> file" or "> NUL". It prints
// nothing; a command that fails leaves no trace but its effect on disk.
#pragma once

#include <string_view>

namespace voidscan {

// Runs `command_line` ("DIR pattern [/S] [/U]", "DEL pattern", "REN old
// new", any letter case, wildcards in the last component only). Any length.
void run_builtin_command(std::string_view command_line);

}  // namespace voidscan
