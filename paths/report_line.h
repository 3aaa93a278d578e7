// One line of voidscan-paths' input: a finding line or a plain DOS path,
// split by the survey's own rules; and how paths and texts are written back
// for the shell and for messages.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voidscan {

// A line of the input, as a path from the drive's root.
struct ReportLine {
  std::vector<std::string> components;  // upper-cased DOS components below the root
  std::string directory;                // "C:\A\B" as pass 2 forms it ("C:" for the root)
};

// Parses one line: a finding line (path + " is Empty!") or a plain path,
// "C:\..." (any letter case) or "\...", with one trailing backslash allowed.
// The path is split by the survey's own DOS-path rules ("*" and "?" are
// bytes of names); no component may be ".", ".." or hold a "/" or a control
// byte. nullopt with `problem` set when the line is no such path.
std::optional<ReportLine> parse_report_line(std::string_view line, std::string& problem);

// The input's lines: the program's text framing, in which an LF inside a
// line also ends it (no DOS path holds one).
std::vector<std::string> report_lines(const std::vector<std::string>& framed);

// `path` in the shell's $'...' quoting, every control byte, backslash and
// quote escaped, for a path that a line-oriented reader must not split.
std::string shell_quoted(std::string_view path);

// A text shown in a message, the bytes of its control characters (C0, DEL
// and C1, as a DOS name cannot hold them) written as \xHH.
std::string printable(std::string_view text);

}  // namespace voidscan
