// voidscan-paths: the survey's DOS paths turned back into host paths of the
// drive, one per line of a report (finding lines "C:\X is Empty!") or of a
// list of plain paths ("C:\X", "\X"), resolved by the very rules the survey
// resolves them by. Optionally only the directories Delete mode would remove
// now, or only the others. Nothing is written to the drive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modes/delete_mode.h"
#include "modes/run_state.h"
#include "paths/report_line.h"

namespace voidscan {

enum class PathsFilter { All, Unprotected, Protected };

struct PathsRequest {
  PathsFilter filter = PathsFilter::All;
  bool null_terminated = false;  // -0: raw paths, each ended by a NUL byte
  bool json = false;             // --json: a directory record a line, with its verdict
  int64_t started_ns = 0;        // when this run began, for the records
  std::string source;            // how messages name the input
};

// Where the results go: paths to standard output, messages to standard
// error (each a whole line, ending in LF).
class PathsOutput {
 public:
  virtual ~PathsOutput() = default;
  virtual void path(std::string_view bytes) = 0;
  virtual void message(std::string_view line) = 0;
};

// Exit statuses.
inline constexpr int kPathsAllResolved = 0;
inline constexpr int kPathsSomeUnresolved = 1;
inline constexpr int kPathsBadInput = 2;

// Delete mode played through the lines of a report in their order, as a run
// of /D now would meet them among its candidates: what it does at each line,
// a directory it removes counting as removed for the lines after it.
// Nothing is removed or written.
class DeletePreview {
 public:
  explicit DeletePreview(RunState& state) : state_(state) {}

  // The verdict at `line`. A protection list that cannot be read ends the
  // preview as it would end Delete mode: RunEnd, with its error.
  DeleteOutlook judge(const ReportLine& line);

 private:
  RunState& state_;
};

// Resolves every line on the run's drive, in order; empty lines are passed
// over.
// Returns the exit status: 2 when a line is no DOS path (or Delete mode's
// protection list cannot be read), else 1 when a line did not resolve, else 0.
int resolve_report(RunState& state, const std::vector<std::string>& lines,
                   const PathsRequest& request, PathsOutput& out);

}  // namespace voidscan
