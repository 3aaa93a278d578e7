// The key sources of a run: keys decoded from the terminal, or bytes of
// redirected standard input.
#pragma once

#include <memory>

#include "platform/key_source.h"

namespace voidscan {

class Terminal;

// Standard input the terminal: keys from `terminal`; else bytes of handle 0.
std::unique_ptr<KeySource> make_key_source(Terminal* terminal);

}  // namespace voidscan
