// Small helpers shared by the whole-program tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "testsupport/program_runner.h"
#include "testsupport/temp_drive.h"

namespace voidscan::testing {

// voidscan `tail` with drive C: at `host_root`, built-in interpreter, no
// terminal; `input` as standard input (nullopt: /dev/null).
ProgramResult run_voidscan_at(const std::string& host_root, const std::string& tail,
                              std::optional<std::string> input = std::nullopt);

// The same on `drive`.
inline ProgramResult run_voidscan(const TempDrive& drive, const std::string& tail,
                                  std::optional<std::string> input = std::nullopt) {
  return run_voidscan_at(drive.path(), tail, std::move(input));
}

// How a run is started beyond its drive and switch.
struct RunPlace {
  std::string cwd;                    // empty: the test's own directory
  std::vector<std::string> launcher;  // e.g. {"setpriv", ..., "--"}; empty: started directly
};

// voidscan `tail` on `drive` as run_voidscan does, started from `place`.
ProgramResult run_voidscan_from(const TempDrive& drive, const std::string& tail,
                                const RunPlace& place);

// The lines of a CR LF text (a last line without CR LF included).
std::vector<std::string> crlf_lines(const std::string& text);

// The empty directories of the drive as `find DRIVE -mindepth 1 -type d
// -empty` sees them (run through `prefix`, e.g. as another user), as the
// DOS paths the report names them by, sorted.
std::vector<std::string> find_empty_dos_paths(const TempDrive& drive,
                                              const std::string& prefix = "");

// The drive's root as the kernel spells it (links resolved), which is how
// the paths of the companion and the journal's records begin.
std::string real_root(const TempDrive& drive);

// The directories named by the drive's report file, sorted.
std::vector<std::string> reported(const TempDrive& drive);

}  // namespace voidscan::testing
