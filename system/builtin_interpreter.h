// The command interpreter that stands in for \COMMAND.COM when COMSPEC is not
// set: DIR, DEL and REN on the drive, with "> file" or "> NUL". It prints
// nothing; a command that fails leaves no trace but its effect on disk, except
// a listing that the disk refuses (full, write-protected): that ends the run
// with its error, so that no partial listing passes for a whole one.
#pragma once

#include <string_view>

#include "platform/call_site.h"

namespace voidscan {

class Keyboard;

// Runs `command_line` ("DIR pattern [/S] [/U]", "DEL pattern", "REN old
// new", any letter case, wildcards in the last component only). Any length.
// A recursive listing looks at `keyboard` for a break between directories.
void run_builtin_command(Keyboard& keyboard, std::string_view command_line,
                         CallSite where = CallSite::current());

}  // namespace voidscan
