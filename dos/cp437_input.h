// The code page 437 byte that shows a Unicode character, for typed text.
#pragma once

#include <cstdint>
#include <optional>

namespace voidscan {

// Characters of code page 437's upper half (80h..FFh) give their byte, ASCII
// gives itself; anything else has no byte.
std::optional<uint8_t> cp437_byte_of(char32_t code_point);

}  // namespace voidscan
