/*
 * Looks variables up afresh on each call, keeping no copy, and turns empty values into nullptr.
 */
#include "host/environment.h"

#include <cstdlib>

namespace voidscan {

const char* environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr || *value == '\0' ? nullptr : value;
}

const char* command_interpreter_path() { return environment_value("COMSPEC"); }

}  // namespace voidscan
