#include "survey/pass2.h"

#include "console/keyboard.h"
#include "console/screen.h"
#include "console/status_area.h"
#include "dos/work_files.h"
#include "drive/dos_drive.h"
#include "drive/dos_tree.h"
#include "host/environment.h"
#include "modes/finding_line.h"
#include "modes/mode_action.h"
#include "system/command_shell.h"
#include "system/directory_services.h"
#include "system/substring.h"
#include "termcodes/key_source.h"
#include "textfile/line_rule.h"
#include "textfile/text_channel.h"

namespace voidscan {

bool is_entry_line(std::string_view line) {
  return !line.empty() && line[0] != ' ' && line[0] != '.';
}

namespace {

// Stage two: the interpreter lists the directory into "\work.sub"; any entry
// line there is content. Where the interpreter hands back what the file now
// holds, its lines are looked at in that, as a channel would read them: only
// their first bytes count.
bool listing_shows_entries(RunState& state, const std::string& pattern) {
  state.command_line = "dir ";
  state.command_line += pattern;
  state.command_line += " > ";
  state.command_line += kListingFile;
  const std::optional<std::string_view> written = run_listing_command(
      state.console, state.dos.interpreter, state.command_line, pattern, kListingFile);
  if (written) {
    return any_line_starts(*written, [](char first) {
      return first != kNul && is_entry_line(std::string_view(&first, 1));
    });
  }
  state.dos.channels.open(kListingFile, 2, ChannelMode::Input);
  int entries = 0;
  while (state.dos.channels.at_end(2) == 0 && entries == 0) {
    if (is_entry_line(state.dos.channels.read_line(2))) ++entries;
  }
  state.dos.channels.close(2);
  return entries != 0;
}

// The two stages of one directory's test are one step of the DOS tree's:
// the path to the directory is looked up once, its entries at each stage.
// Where the built-in interpreter lists, the listing is the step's last view
// of the directory and looks at it as it is then: the quick test before it
// may answer "no ordinary file" from what the walk kept, unlooked.
class TestStep {
 public:
  TestStep(DosTree& tree, bool listed_by_tree) : tree_(tree) { tree_.begin_step(listed_by_tree); }
  ~TestStep() { tree_.end_step(); }
  TestStep(const TestStep&) = delete;
  TestStep& operator=(const TestStep&) = delete;

 private:
  DosTree& tree_;
};

// Whether the directory of `pattern` holds anything (an ordinary file, or any
// entry its listing shows); `line` is room for the search and the lines.
bool holds_anything(RunState& state, const std::string& pattern, std::string& line) {
  TestStep step(state.dos.drive.tree(), command_interpreter_path() == nullptr);
  int result = 0;
  has_ordinary_file(state.dos.drive, line.assign(pattern) += '\0', 0, result);
  if (result == search_result::kOrdinaryFileFound) return true;
  return listing_shows_entries(state, pattern);
}

}  // namespace

void run_pass2(RunState& state) {
  Console& screen = state.console.screen;
  show_heading(screen, "Pass #2:  Checking for empty Subdirectories " + state.mode_label);
  // A question answered at the terminal is drawn there even while standard
  // output goes elsewhere; the directory it is about must be on the picture.
  const KeySource* keys = state.console.keyboard.source();
  const bool asks_at_terminal =
      asks_about_findings(state.mode) && keys != nullptr && !keys->redirected();
  StatusArea status(screen, asks_at_terminal);
  RunProgress& progress = state.console.progress;
  progress.start_pass(2);
  state.dos.channels.open(state.root + kCandidateList, 1, ChannelMode::Input);
  std::string line, candidate, pattern;  // each keeps its room from one directory to the next
  while (state.dos.channels.at_end(1) == 0) {
    // A Ctrl-C stops the run here, before the next directory is looked at,
    // never in the middle of a removal.
    state.console.keyboard.between_directories();
    state.dos.channels.read_line(1, candidate);
    // A path at which, or above or below which, this run removed a
    // directory stands for another directory by now: the next run finds it.
    if (!state.removed.empty() && !candidate.empty() &&
        state.removed.passes_over(std::string_view(candidate).substr(0, candidate.size() - 1))) {
      continue;
    }
    pattern.assign(candidate) += "*.*";
    const bool holds = holds_anything(state, pattern, line);
    progress.directory_done();
    if (holds) continue;
    progress.finding();

    const std::string directory = substring(candidate, 1, static_cast<long>(candidate.size()) - 1);
    const std::string finding = finding_line(directory);
    status.show_finding(finding);
    act_on_finding(state, status, directory, finding);
  }
  state.dos.channels.close(1);

  // The work files one by one: the root is where the user keeps files of
  // their own, and no pattern may take one of them.
  for (const char* name : kWorkFileNames) {
    state.command_line = state.root + name;
    state.command_line.insert(0, "del ") += " > NUL";
    run_command(state.console, state.dos.interpreter, state.command_line);
  }
}

}  // namespace voidscan
