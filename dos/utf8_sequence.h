// Well-formed UTF-8: where a byte of a host name begins a character that a
// UTF-8 terminal draws as one, and where it is a byte of no character.
#pragma once

#include <cstddef>
#include <string_view>

namespace voidscan {

// The length (2 to 4) of the well-formed UTF-8 sequence of a character from
// U+0080 on that begins at text[at]; 0 when none begins there (an ASCII
// byte, a continuation byte, a sequence cut short, an overlong form, a
// surrogate, a code point beyond U+10FFFF).
size_t utf8_sequence_length(std::string_view text, size_t at);

}  // namespace voidscan
