// Interactive mode: the user answers Y or N for each empty directory; after a
// removal attempt the result is shown and a key is awaited.
#pragma once

#include <string>

namespace voidscan {

void ask_and_remove(const std::string& directory);

}  // namespace voidscan
