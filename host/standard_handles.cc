/*
 * Takes one snapshot of which standard handles are terminals; an isatty error counts as no.
 */
#include "host/standard_handles.h"

#include <unistd.h>

namespace voidscan {

StandardHandles probe_standard_handles() {
  StandardHandles handles;
  handles.stdin_is_console = isatty(0) == 1;
  handles.stdout_is_console = isatty(1) == 1;
  handles.stderr_is_console = isatty(2) == 1;
  return handles;
}

}  // namespace voidscan
