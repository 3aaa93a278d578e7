// voidscan-paths --restore: the directories a journal (or a plan) records,
// made again where they are missing now, with their mode, owner, group,
// extended attributes and times. Nothing that exists is changed, replaced or
// entered; no link is followed and no other mount is entered; a record that
// would lead anywhere else is refused with its line number.
#pragma once

#include <cstddef>
#include <string>

#include "drive/dos_drive.h"
#include "paths/report_paths.h"

namespace voidscan {

// Lines longer than this are no record of ours and are refused unread.
inline constexpr size_t kLongestRecordLine = 1 << 20;

struct RestoreRequest {
  std::string file;      // the journal or plan, "-" for standard input
  bool dry_run = false;  // say what would be done, do nothing
};

// Restores on the drive of `dos`. Returns 0 when every record was restored
// (or found already there), 1 when something could not be, 2 when the file
// cannot be read or holds no record at all.
int restore_journal(DosDrive& dos, const RestoreRequest& request, PathsOutput& out);

}  // namespace voidscan
