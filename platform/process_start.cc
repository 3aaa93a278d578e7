/*
 * Ignores SIGPIPE for the whole process; programs it executes inherit that.
 */
#include "platform/process_start.h"

#include <signal.h>

namespace voidscan {

void ignore_broken_pipes() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace voidscan
