/*
 * Drains one source over the text, a line per pass.
 */
#include "textfile/text_lines.h"

#include "textfile/line_rule.h"

namespace voidscan {

std::vector<std::string> text_lines(std::string_view text) {
  TextSource in(text);
  std::vector<std::string> lines;
  std::string line;
  // A lone NUL still gives one empty line.
  while (in.more()) {
    take_line(in, line);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace voidscan
