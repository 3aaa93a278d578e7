// Placeholder until the walk lands.
#include "system/recursive_listing.h"

namespace voidscan {
bool write_recursive_listing(const Drive&, int, const std::string&, int) { return true; }
}  // namespace voidscan
