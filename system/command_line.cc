/*
 * Takes a command line apart in stages: the last redirection is cut out first, then the command
 * word is read from the front, then the switches are lifted out, and what is left becomes the
 * argument text. Because the text after the target is joined back on, switches are found on either
 * side of it. split_arguments() is a separate step, since the argument text keeps its inner
 * blanks.
 */
#include "system/command_line.h"

#include "dos/upper_case.h"

namespace voidscan {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<CommandLine> parse_command_line(std::string_view line) {
  CommandLine out;
  std::string body(line);
  const size_t arrow = line.rfind('>');
  if (arrow != std::string_view::npos) {
    size_t start = arrow + 1;
    while (start < line.size() && is_blank(line[start])) ++start;
    size_t end = start;
    while (end < line.size() && !is_blank(line[end]) && line[end] != '/') ++end;
    if (end == start) return std::nullopt;
    out.output = std::string(line.substr(start, end - start));
    // What follows the target still belongs to the command (its switches).
    body = std::string(line.substr(0, arrow)) + " " + std::string(line.substr(end));
  }

  size_t at = 0;
  while (at < body.size() && is_blank(body[at])) ++at;
  // The word ends at the first character that is not a letter, so "DiR\*.*" gives DIR without a
  // blank between.
  const size_t verb_start = at;
  while (at < body.size() && is_letter(body[at])) ++at;
  if (at == verb_start) return std::nullopt;
  out.verb = upper_case(std::string_view(body).substr(verb_start, at - verb_start));

  std::string rest;
  while (at < body.size()) {
    if (body[at] != '/') {
      rest += body[at++];
      continue;
    }
    const size_t start = ++at;
    while (at < body.size() && !is_blank(body[at]) && body[at] != '/') ++at;
    // A "/" with nothing after it still counts, as a switch with an empty name.
    out.switches.push_back(upper_case(std::string_view(body).substr(start, at - start)));
    rest += ' ';
  }
  out.arguments = std::string(trim(rest));
  return out;
}

std::vector<std::string> split_arguments(std::string_view arguments) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < arguments.size()) {
    while (at < arguments.size() && is_blank(arguments[at])) ++at;
    const size_t start = at;
    while (at < arguments.size() && !is_blank(arguments[at])) ++at;
    // Trailing blanks leave start at the end of the text, so they add no empty piece.
    if (at > start) out.emplace_back(arguments.substr(start, at - start));
  }
  return out;
}

}  // namespace voidscan
