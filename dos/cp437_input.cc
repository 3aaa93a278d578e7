#include "dos/cp437_input.h"

#include <string>

#include "dos/cp437.h"

namespace voidscan {

namespace {

std::string utf8_of(char32_t code_point) {
  std::string out;
  if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (code_point & 0x3F));
  return out;
}

}  // namespace

std::optional<uint8_t> cp437_byte_of(char32_t code_point) {
  if (code_point < 0x80) return static_cast<uint8_t>(code_point);
  // Typed characters are looked up among the glyphs the screen draws for the
  // upper half of the code page, so what is typed is what is shown.
  const std::string typed = utf8_of(code_point);
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    if (cp437_utf8(static_cast<uint8_t>(byte)) == typed) return static_cast<uint8_t>(byte);
  }
  return std::nullopt;
}

}  // namespace voidscan
