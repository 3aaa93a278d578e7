/*
 * Runs the program on a drive with COMSPEC unset, and gives two lists of empty directories: what
 * `find` sees on the host and what the report file names. Both come as DOS paths in sorted order,
 * so a test can compare them directly. The report is split into lines by a helper that works on
 * any text with CRLF line ends.
 */
#include "testsupport/run_helpers.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

namespace voidscan::testing {

namespace {

ProgramRun run_at(const std::string& host_root, const std::string& tail) {
  ProgramRun run;
  // The whole tail is one argument, blanks included.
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

std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    // "a\r\nb" gives "a" and "b"; a final \r\n adds no empty line after it, though "\r\n\r\n"
    // gives two empty ones.
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The empty directories of the drive as `find DRIVE -mindepth 1 -type d
// -empty` sees them (run through `prefix`, e.g. as another user), as the
// DOS paths the report names them by, sorted.
std::vector<std::string> find_empty_dos_paths(const TempDrive& drive, const std::string& prefix) {
  const std::string command =
      prefix + " find '" + drive.path() + "' -mindepth 1 -type d -empty -print0 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::vector<std::string> found;
  if (pipe == nullptr) return found;
  std::string all;
  char buffer[4096];
  size_t got;
  while ((got = ::fread(buffer, 1, sizeof buffer, pipe)) > 0) all.append(buffer, got);
  ::pclose(pipe);
  size_t start = 0;
  while (start < all.size()) {
    const size_t end = all.find('\0', start);
    const std::string path = all.substr(start, end - start);
    // For a drive at /tmp/d, /tmp/d/a/b is cut to a/b: the 1 is for the slash. `-mindepth 1` keeps
    // out the drive itself, which has nothing after it.
    found.push_back(dos_path_of(path.substr(drive.path().size() + 1)));
    start = end + 1;
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string real_root(const TempDrive& drive) {
  // realpath allocates the result, freed below; when it fails, the path is used as it stands.
  char* real = ::realpath(drive.path().c_str(), nullptr);
  const std::string out = real != nullptr ? real : drive.path();
  ::free(real);
  return out;
}

// The directories named by the report file, sorted.
std::vector<std::string> reported(const TempDrive& drive) {
  std::vector<std::string> paths;
  if (!drive.exists("empty.sub")) return paths;
  const std::string tail = " is Empty!";
  for (const std::string& line : crlf_lines(drive.read_file("empty.sub"))) {
    // "\A is Empty!" has 12 characters and the tail 10, which leaves "\A"; lines of 10 or fewer,
    // empty ones included, are passed over.
    if (line.size() > tail.size()) paths.push_back(line.substr(0, line.size() - tail.size()));
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace voidscan::testing
