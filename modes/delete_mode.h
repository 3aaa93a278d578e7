// Delete mode: every empty directory is removed at once unless a line of the
// protection list "\nodelete.sub" names it.
#pragma once

#include <string>
#include <string_view>

#include "console/status_area.h"
#include "modes/run_state.h"
#include "system/directory_services.h"

namespace voidscan {

// Whether a protection-list line names `directory`: upper-cased, one trailing
// backslash dropped, then equal byte for byte.
bool protection_line_matches(std::string_view line, std::string_view directory);

// Reads the protection list afresh on channel #3 and tells whether a line of
// it names `directory`. A missing list ends the run (error 53).
bool protection_list_names(RunState& state, const std::string& directory);

// Reads the protection list afresh, then reports the directory protected, or
// removes it and reports the outcome. A missing list ends the run (error 53).
void remove_unless_protected(RunState& state, StatusArea& status, const std::string& directory);

// What Delete mode does, run now, at a line of the candidate list that
// names `directory` ("C:\A\B", upper case), after the removals this run has
// made (state.removed), and why it removes nothing when it does not.
enum class DeleteVerdict {
  kRemoves,       // empty, not protected, and the kernel lets this user remove it
  kPassedOver,    // the path, or one above or below it, lost a directory in this run
  kUnresolved,    // the path leads to no directory (outlook.error: why)
  kNotEmpty,      // no finding: it holds something
  kProtected,     // a line of the protection list names it
  kNeverRemoved,  // the drive's root, the current directory, a mount point
  kDenied,        // the kernel refuses this user (outlook.error: EACCES, EPERM, EROFS)
};
struct DeleteOutlook {
  DeleteVerdict verdict = DeleteVerdict::kRemoves;
  RemovalOutlook removal;  // what remove_directory would meet, and the host path
};
// Reads the protection list only for a directory that is empty, as Delete
// mode does; a missing or unreadable list ends the run as it does there.
// Nothing is removed: a caller that plays a run through adds each directory
// with the verdict kRemoves to state.removed itself.
DeleteOutlook delete_outlook(RunState& state, const std::string& directory);

}  // namespace voidscan
