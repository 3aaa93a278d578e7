#include "modes/delete_mode.h"

#include "console/screen.h"
#include "console/status_area.h"
#include "dos/upper_case.h"
#include "dos/work_files.h"
#include "system/directory_services.h"
#include "system/substring.h"
#include "textfile/text_channel.h"

namespace voidscan {

bool protection_line_matches(std::string_view line, std::string_view directory) {
  std::string entry = upper_case(line);
  // Cuts a single backslash: "c:\games\" becomes "C:\GAMES", but "C:\GAMES\\" keeps one and
  // matches nothing.
  if (!entry.empty() && entry.back() == '\\')
    entry = substring(entry, 1, static_cast<long>(entry.size()) - 1);
  // `directory` is compared as it comes, so the caller must pass it upper-cased.
  return entry == directory;
}

bool protection_list_names(RunState& state, const std::string& directory) {
  state.dos.channels.open(kProtectionList, 3, ChannelMode::Input);
  // Written by the user: a line ends at LF alone too, as echo and editors
  // end it.
  state.dos.channels.end_lines_at_lf_too(3);
  int protected_count = 0;
  while (state.dos.channels.at_end(3) == 0 && protected_count == 0) {
    if (protection_line_matches(state.dos.channels.read_line(3), directory)) ++protected_count;
  }
  state.dos.channels.close(3);
  return protected_count != 0;
}

void remove_unless_protected(RunState& state, StatusArea& status, const std::string& directory) {
  if (protection_list_names(state, directory)) {
    status.show(kResultPlace, directory + " is protected!  Not deleting it!");
  } else {
    status.show(kQuestionPlace, "Deleting " + directory);
    // The lines so far reach redirected output before the removal: output
    // that cannot take them ends the run here, so that nothing is removed
    // that the output does not show.
    state.console.screen.deliver_output();
    int result = removal_result::kNotRemoved;
    remove_directory(state.dos.drive, directory + '\0', result, state.dos.journal.get());
    if (result == removal_result::kRemoved) {
      state.removed.add(directory);
      status.show(kResultPlace, directory + " has been deleted!");
    } else {
      status.show(kResultPlace, directory + " has been NOT deleted!");
    }
  }
}

DeleteOutlook delete_outlook(RunState& state, const std::string& directory) {
  DeleteOutlook out;
  if (state.removed.passes_over(directory)) {
    out.verdict = DeleteVerdict::kPassedOver;
    return out;
  }
  out.removal = removal_outlook(state.dos.drive, directory);
  switch (out.removal.refusal) {
    case RemovalRefusal::kUnresolved:
      out.verdict = DeleteVerdict::kUnresolved;
      return out;
    case RemovalRefusal::kNotEmpty:
      out.verdict = DeleteVerdict::kNotEmpty;
      return out;
    default:
      break;
  }
  // A finding: Delete mode reads the list before it tries the removal.
  if (protection_list_names(state, directory)) {
    out.verdict = DeleteVerdict::kProtected;
    return out;
  }
  switch (out.removal.refusal) {
    case RemovalRefusal::kDriveRoot:
    case RemovalRefusal::kCurrentDirectory:
    case RemovalRefusal::kMountPoint:
      out.verdict = DeleteVerdict::kNeverRemoved;
      break;
    case RemovalRefusal::kDenied:
      out.verdict = DeleteVerdict::kDenied;
      break;
    default:
      out.verdict = DeleteVerdict::kRemoves;
  }
  return out;
}

}  // namespace voidscan
