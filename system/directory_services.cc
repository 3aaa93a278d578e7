// Placeholder until the directory services land.
#include "system/directory_services.h"

namespace voidscan {
void has_ordinary_file(const std::string&, int, int& result) { result = 18; }
void remove_directory(const std::string&, int& result) { result = 1; }
}  // namespace voidscan
