#include "survey/pass1.h"

#include "console/keyboard.h"
#include "console/screen.h"
#include "console/status_area.h"
#include "console/termination.h"
#include "dos/upper_case.h"
#include "dos/work_files.h"
#include "system/command_shell.h"
#include "textfile/text_channel.h"

namespace voidscan {

constexpr std::string_view kHeaderStart = " Directory of";

bool candidate_from_listing_line(std::string_view line, std::string& candidate) {
  if (line.substr(0, kHeaderStart.size()) != kHeaderStart) return false;
  // Positions 16 to length - 3 (the path between the two separators and the
  // three-character pattern), upper-cased in place. By the substring rule a
  // header too short to hold them gives a negative count: error 5.
  if (line.size() < 18) fatal_error(err::kIllegalFunctionCall);
  for (char& c : candidate.assign(line.substr(15, line.size() - 18))) c = upper_byte(c);
  return true;
}

void run_pass1(RunState& state) {
  state.command_line = "dir \\*.* > " + state.root + kCandidateList + " /S /U";
  // The banner and the heading are on the terminal before the listing is
  // made, however long that takes.
  show_heading(state.console.screen,
               "Pass #1:  Collecting Subdirectory Information " + state.mode_label);
  state.console.progress.start_pass(1);
  run_command(state.console, state.dos.interpreter, state.command_line);
  std::string line, candidate;
  state.dos.channels.open(state.root + kCandidateList, 1, ChannelMode::Input);
  state.dos.channels.open(state.root + kCandidateDraft, 2, ChannelMode::Output);
  state.dos.channels.write_in_large_blocks(2);  // nothing reads it before it is closed
  while (state.dos.channels.at_end(1) == 0) {
    state.console.keyboard.between_directories();
    state.dos.channels.read_line(1, line);
    if (candidate_from_listing_line(line, candidate)) {
      state.dos.channels.write_line(2, candidate);
      state.console.progress.directory_done();
    }
  }
  state.dos.channels.close(1);
  state.dos.channels.close(2);

  state.command_line = "del " + state.root + kCandidateList + " > NUL";
  run_command(state.console, state.dos.interpreter, state.command_line);
  state.command_line =
      "ren " + state.root + kCandidateDraft + " " + state.root + kCandidateList + " > NUL";
  run_command(state.console, state.dos.interpreter, state.command_line);
}

}  // namespace voidscan
