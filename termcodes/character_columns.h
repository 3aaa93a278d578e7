// The columns a character takes on a UTF-8 terminal, which the screen is
// drawn by, and whether a locale or codeset name says UTF-8.
#pragma once

#include <string_view>

namespace voidscan {

// The columns a UTF-8 terminal gives the character `c`: 1, or 2 for a wide
// one (CJK, most emoji), 0 for one that joins the character before it (a
// combining accent, a joiner), -1 for one that is never drawn as a character
// here: a control, an unassigned code point, a direction control (which a
// terminal could use to reorder what follows). The C library's table of a
// UTF-8 locale, asked on the calling thread only, so the program's own
// locale stays "C"; a small table of our own where no such locale exists.
int character_columns(char32_t c);

// Whether a locale or codeset name says UTF-8 ("UTF-8" or "utf8", in any
// case, anywhere in it).
bool names_utf8(std::string_view name);

}  // namespace voidscan
