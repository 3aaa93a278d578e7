// The three things a run can do with each empty directory it finds: report
// it, ask about it, or remove it unless it is protected.
#pragma once

#include <string_view>

namespace voidscan {

// Test reports every finding, Interactive asks before each removal, Delete
// removes all but the protected ones. The run driver chooses one from the
// command tail; every later decision switches on it.
enum class RunMode { Test, Interactive, Delete };

// The label the pass headings show: "(TEST Mode)", "(INTERACTIVE Mode)" or
// "(DELETE Mode)".
constexpr std::string_view mode_label(RunMode mode) {
  switch (mode) {
    case RunMode::Test:
      return "(TEST Mode)";
    case RunMode::Interactive:
      return "(INTERACTIVE Mode)";
    case RunMode::Delete:
      return "(DELETE Mode)";
  }
  return {};
}

}  // namespace voidscan
