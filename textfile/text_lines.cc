#include "textfile/text_lines.h"

namespace voidscan {

std::vector<std::string> text_lines(std::string_view text) {
  constexpr char kCr = '\x0D';
  constexpr char kLf = '\x0A';
  constexpr char kNul = '\x00';
  const size_t mark = text.find('\x1A');
  if (mark != std::string_view::npos) text = text.substr(0, mark);
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    std::string line;
    char previous = kNul;
    while (pos < text.size()) {
      const char byte = text[pos++];
      if (byte == kCr && previous != kLf) {
        if (pos < text.size() && text[pos] == kLf) ++pos;
        break;
      }
      if (byte != kNul) line += byte;
      previous = byte;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace voidscan
