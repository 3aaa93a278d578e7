// The glyphs of code page 437, the screen's character set, in the forms a
// terminal can show: UTF-8, or a close ASCII stand-in.
#pragma once

#include <cstdint>
#include <string_view>

namespace voidscan {

// The UTF-8 text of the glyph that code page 437 shows for `byte`, bytes below
// 20h included (01h is a smiling face). Never a control character.
std::string_view cp437_utf8(uint8_t byte);

// A printable ASCII character (20h..7Eh) that stands for `byte`: printable
// ASCII as it is, '-' for the line C4h, '?' where nothing is close.
char cp437_ascii(uint8_t byte);

}  // namespace voidscan
