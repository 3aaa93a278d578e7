/*
 * Reads a line from left to right in one pass: blanks in front, then a quoted or a bare item, then
 * a check that nothing but blanks is left.
 */
#include "console/answer_item.h"

namespace voidscan {

namespace {

bool is_separator_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

size_t skip_blanks(std::string_view line, size_t pos) {
  while (pos < line.size() && is_separator_blank(line[pos])) ++pos;
  return pos;
}

}  // namespace

std::optional<std::string> answer_item(std::string_view line) {
  size_t pos = skip_blanks(line, 0);
  std::string item;
  if (pos < line.size() && line[pos] == '"') {
    const size_t close = line.find('"', pos + 1);
    if (close == std::string_view::npos) {
      item = line.substr(pos + 1);
      pos = line.size();
    } else {
      item = line.substr(pos + 1, close - pos - 1);
      pos = close + 1;
    }
  } else {
    // With no comma find gives npos, which min turns into the line's length. For "y,n" the item is
    // "y" and pos stays on the comma, so the check below fails.
    const size_t comma = std::min(line.find(',', pos), line.size());
    item = line.substr(pos, comma - pos);
    // Only blanks are trimmed: a trailing tab stays part of the item.
    while (!item.empty() && item.back() == ' ') item.pop_back();
    pos = comma;
  }
  if (skip_blanks(line, pos) != line.size()) return std::nullopt;
  return item;
}

}  // namespace voidscan
