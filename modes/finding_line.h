// The line that names an empty directory found: what the status area shows,
// what Test mode writes to the report, and what the companion program reads
// back from it.
#pragma once

#include <string>
#include <string_view>

namespace voidscan {

// What follows the directory on a finding line.
inline constexpr std::string_view kFindingEnd = " is Empty!";

// The finding line of `directory` ("C:\A\B" as pass 2 forms it).
inline std::string finding_line(std::string_view directory) {
  std::string line;
  line.reserve(directory.size() + kFindingEnd.size());
  line.append(directory).append(kFindingEnd);
  return line;
}

// The directory a finding line names; empty when `line` is no finding line
// (it does not end so, or nothing comes before the ending).
inline std::string_view finding_directory(std::string_view line) {
  if (line.size() <= kFindingEnd.size() ||
      line.substr(line.size() - kFindingEnd.size()) != kFindingEnd) {
    return {};
  }
  line.remove_suffix(kFindingEnd.size());
  return line;
}

}  // namespace voidscan
