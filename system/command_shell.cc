// Placeholder until the interpreter lands.
#include "system/command_shell.h"

namespace voidscan {
void run_command(std::string_view, CallSite) {}
}  // namespace voidscan
