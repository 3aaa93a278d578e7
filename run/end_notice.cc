#include "run/end_notice.h"

#include <cstdio>

#include "dos/drive_name.h"
#include "dos/upper_case.h"
#include "dos/work_files.h"

namespace voidscan {

namespace {

constexpr std::string_view kProgram = "voidscan: ";

// `text` with every byte below 20h and 7Fh written as \xNN.
std::string shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

std::string with_number(std::string_view text, int number) {
  return std::string(text) + " (" + std::to_string(number) + ")";
}

// A missing protection list is what stops a first Delete-mode run: the
// remedy is to make one, and the hint says what an empty one means. The
// whole line fits in 80 columns.
std::string hint_for(const RunEnd& end) {
  if (end.error == err::kFileNotFound && end.subject == full_dos_name(kProtectionList)) {
    return "; an empty list protects nothing";
  }
  return "";
}

}  // namespace

std::string end_notice(const RunEnd& end, std::string_view tail) {
  std::string line(kProgram);
  if (end.error != 0) {
    if (!end.subject.empty()) line += end.subject + ": ";
    line += with_number(error_message(end.error), end.error);
    line += hint_for(end);
    return shown(line);
  }
  if (end.stopped) return line + with_number("*Break*", kBreakExitStatus);
  switch (end.cause) {
    case EndCause::Finished:
    case EndCause::HelpAsked:
      return "";
    case EndCause::HelpUnknownTail:
      line += "not a switch: \"" + std::string(tail) + "\"";
      line += " (" + std::to_string(kUsageExitStatus) + "); see voidscan /?";
      return shown(line);
    case EndCause::InputEnded:
      return line + "standard input ended at a key wait; survey stopped (0)";
  }
  return "";
}

std::string refusal_notice(std::string_view refusal, int exit_status) {
  return shown(std::string(kProgram) + with_number(refusal, exit_status));
}

}  // namespace voidscan
