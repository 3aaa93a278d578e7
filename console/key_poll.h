// What the key poll reports for a key taken from the type-ahead.
#pragma once

#include <string>

#include "termcodes/key_source.h"

namespace voidscan {

// A character key: its one byte. A listed extended key (the function keys
// alone and with Shift, Ctrl or Alt; Alt with a letter, a digit, minus or
// equals; the cursor block; Ctrl with Left, Right, Home, End, PgUp, PgDn;
// Ctrl-PrtSc; Shift-Tab; Ctrl-2): 00h and its scan code. Any other key,
// Ctrl-Break among them: "".
std::string poll_key_text(const PcKey& key);

}  // namespace voidscan
