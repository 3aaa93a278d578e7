// The program's one upper-casing rule: bytes a to z become A to Z, every
// other byte is left as it is.
#pragma once

#include <string>
#include <string_view>

namespace voidscan {

inline char upper_byte(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string upper_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper_byte(c);
  return out;
}

}  // namespace voidscan
