/*
 * Sets up runs of the program from a drive's host path and a command tail, passes them to
 * run_program, and splits CR LF text into lines.
 */
#include "tests/run_helpers.h"

namespace voidscan::testing {

namespace {

ProgramRun run_at(const std::string& host_root, const std::string& tail) {
  ProgramRun run;
  // The tail stays one argument even with blanks in it: "/T /I" is not split.
  run.arguments = {tail};
  run.environment["VOIDSCAN_DRIVE"] = host_root;
  run.unset = {"COMSPEC"};
  return run;
}

}  // namespace

ProgramResult run_voidscan_at(const std::string& host_root, const std::string& tail,
                              std::optional<std::string> input) {
  ProgramRun run = run_at(host_root, tail);
  run.input = std::move(input);
  return run_program(run);
}

ProgramResult run_voidscan_from(const TempDrive& drive, const std::string& tail,
                                const RunPlace& place) {
  ProgramRun run = run_at(drive.path(), tail);
  run.cwd = place.cwd;
  run.launcher = place.launcher;
  return run_program(run);
}

// Empty text gives no lines; a lone CR or LF stays inside its line.
std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // For "a\r\n" start becomes 3, the text's size, so no empty last line is added.
    start = end + 2;
  }
  return lines;
}

}  // namespace voidscan::testing
