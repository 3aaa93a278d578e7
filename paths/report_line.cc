/*
 * Turns the lines of a report into checked DOS paths and makes names fit to print. report_lines
 * first cuts framed lines at line feeds; parse_report_line then takes one line and returns its
 * upper-cased components and joined path, or nothing, with the reason in problem. shell_quoted and
 * printable serve the output side, the first as shell quoting, the second as readable text for
 * messages.
 */
#include "paths/report_line.h"

#include <cstdio>

#include "dos/dos_names.h"
#include "dos/dos_path.h"
#include "dos/drive_name.h"
#include "dos/upper_case.h"
#include "modes/finding_line.h"

namespace voidscan {

namespace {

std::string hex_byte(unsigned char byte) {
  // Four characters such as \x0A and the closing NUL fill the array exactly.
  char text[5];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  return text;
}

}  // namespace

std::optional<ReportLine> parse_report_line(std::string_view line, std::string& problem) {
  // Any other line is kept whole and read as a plain DOS path.
  if (const std::string_view named = finding_directory(line); !named.empty()) line = named;
  const bool lettered = line.size() >= 2 && line[1] == ':';
  if (lettered && upper_byte(line[0]) != kDriveLetter) {
    problem = "another drive (";
    problem += line.substr(0, 2);
    problem += "); the drive is ";
    problem += kDrivePrefix;
    return std::nullopt;
  }
  // "C:\X" and "\X" both pass from here, while "C:X" is refused because no backslash follows the
  // drive.
  const std::string_view rooted = lettered ? line.substr(2) : line;
  if (rooted.empty() || rooted[0] != '\\') {
    problem = !rooted.empty() && rooted[0] == '/'
                  ? "a host path, not a DOS path (begin it with C:\\ or \\)"
                  : "not a DOS path from the drive's root (begin it with C:\\ or \\)";
    return std::nullopt;
  }
  // Split as the survey splits its paths: a trailing "\" leaves the last
  // component empty, and an empty, "." or ".." directory component is no
  // path. The last component is no pattern here, so it gets the same rule.
  const std::optional<DosPath> path = parse_dos_path(line, {});
  const char* const dots = "a component \".\" or \"..\"; DOS paths here name each directory";
  if (!path) {
    // parse_dos_path gives no reason, so it is worked out from the text: two backslashes in a row
    // mean an empty component, anything else is put down to dots.
    problem = rooted.find("\\\\") != std::string_view::npos ? "an empty component (\\\\)" : dots;
    return std::nullopt;
  }
  if (path->name == "." || path->name == "..") {
    problem = dots;
    return std::nullopt;
  }
  ReportLine out;
  out.directory = kDrivePrefix;
  // For "\games\save" the components become GAMES and SAVE, and directory becomes the drive prefix
  // followed by "\GAMES\SAVE".
  for (const std::string& part : all_components(*path)) {
    if (part.find('/') != std::string::npos) {
      problem = "a \"/\" in a name; DOS paths are separated by backslashes";
      return std::nullopt;
    }
    size_t length = 0;
    const size_t control = next_breaking(part, 0, length);
    if (control != std::string::npos) {
      problem = "a control character (";
      for (size_t i = control; i < control + length; ++i) {
        problem += hex_byte(static_cast<unsigned char>(part[i]));
      }
      problem += ") in a name; the survey gives such names by their alias";
      return std::nullopt;
    }
    // The survey resolves upper-cased paths; so, then, does this.
    out.components.push_back(upper_case(part));
    out.directory += '\\';
    out.directory += out.components.back();
  }
  return out;
}

// Each framed line gives at least one line: an empty one stays as an empty line, and one that ends
// in a line feed gives an extra empty line after it.
std::vector<std::string> report_lines(const std::vector<std::string>& framed) {
  std::vector<std::string> lines;
  lines.reserve(framed.size());
  for (const std::string& line : framed) {
    size_t start = 0;
    for (;;) {
      const size_t lf = line.find('\n', start);
      if (lf == std::string::npos) {
        lines.push_back(line.substr(start));
        break;
      }
      lines.push_back(line.substr(start, lf - start));
      start = lf + 1;
    }
  }
  return lines;
}

std::string shell_quoted(std::string_view path) {
  std::string out = "$'";
  for (const char c : path) {
    // Where char is signed, bytes from 0x80 up would be negative and compare below 0x20; as
    // unsigned values they are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += hex_byte(byte);
          // \xHH takes at most two digits, so the next byte stands apart.
        } else {
          out += c;
        }
    }
  }
  out += '\'';
  return out;
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t done = 0;
  size_t length = 0;
  // Each round copies the text before the next breaking sequence, escapes the length bytes of that
  // sequence and moves done past it.
  for (size_t at; (at = next_breaking(text, done, length)) != std::string_view::npos;
       done = at + length) {
    out.append(text.substr(done, at - done));
    // A backslash separates DOS components: it stays.
    for (size_t i = at; i < at + length; ++i) {
      out += text[i] == '\\' ? std::string(1, '\\') : hex_byte(static_cast<unsigned char>(text[i]));
    }
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace voidscan
