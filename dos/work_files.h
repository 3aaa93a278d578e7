// The files the program keeps in the root directory of the drive, by the
// names the passes and modes give them. Every one is written or read
// through a DOS name; the host names follow from the drive's own entries.
#pragma once

#include <string_view>

#include "dos/upper_case.h"

namespace voidscan {

// The work files, made and deleted by every run. The two candidate files
// are named without their directory, which the passes put before them.
inline constexpr char kCandidateList[] = "work.tmp";   // pass 1 -> pass 2
inline constexpr char kCandidateDraft[] = "work.out";  // pass 1, renamed to the list
inline constexpr char kListingFile[] = "\\work.sub";   // pass 2, one directory's listing
// Every work file of the root, as the clean-up deletes them one by one: on
// the host the drive's root is where people keep their own work, so no
// pattern that could take a file of theirs is ever deleted.
inline constexpr const char* kWorkFileNames[] = {kCandidateList, kCandidateDraft, kListingFile + 1};

// Whether `upper` (a name of the drive's root in upper case) is the name of
// one of the work files.
inline bool is_work_file_name(std::string_view upper) {
  for (const std::string_view name : kWorkFileNames) {
    if (upper.size() != name.size()) continue;
    size_t i = 0;
    while (i < name.size() && upper[i] == upper_byte(name[i])) ++i;
    if (i == name.size()) return true;
  }
  return false;
}

// The files the user keeps: the report of Test mode and the protection list
// of Delete mode.
inline constexpr char kReportFile[] = "\\empty.sub";
inline constexpr char kProtectionList[] = "\\nodelete.sub";

}  // namespace voidscan
