#include "run/run_driver.h"

#include "console/screen.h"
#include "console/termination.h"
#include "dos/upper_case.h"
#include "run/fixed_screens.h"
#include "survey/pass1.h"
#include "survey/pass2.h"

namespace voidscan {

std::string command_tail(const std::vector<std::string>& arguments) {
  std::string tail;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += arguments[i];
  }
  // The tail ends at the first CR or NUL, as the system's command tail does.
  const size_t end = tail.find_first_of(std::string_view("\r\0", 2));
  if (end != std::string::npos) tail.resize(end);
  // Arguments "" and "/D" join to " /D" and give "/D"; a tail of blanks alone gives an empty
  // string.
  const size_t start = tail.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : tail.substr(start);
}

std::optional<RunMode> run_mode_for(std::string_view command) {
  if (command == "/T") return RunMode::Test;
  if (command == "/I") return RunMode::Interactive;
  if (command == "/D") return RunMode::Delete;
  return std::nullopt;
}

std::string mode_label_for(std::string_view command) {
  const std::optional<RunMode> mode = run_mode_for(command);
  return mode ? std::string(mode_label(*mode)) : std::string();
}

bool asks_for_help(std::string_view command) {
  return command.empty() || command == "/?" || command == "-?" || command == "-H" ||
         command == "--HELP";
}

void run_driver(std::string_view tail, RunState& state) {
  Console& screen = state.console.screen;
  screen.clear_screen();
  print_banner(screen);
  screen.set_cursor(5, 1);
  screen.clear_to_end_of_row();

  state.report_count = 0;
  state.command = upper_case(tail);
  state.mode_label.clear();
  const std::optional<RunMode> mode = run_mode_for(state.command);
  if (!mode) {
    show_help_screen(screen);
    end_run(asks_for_help(state.command) ? EndCause::HelpAsked : EndCause::HelpUnknownTail);
  }
  state.mode = *mode;
  state.mode_label = mode_label(*mode);

  // The user's journal in the drive's root under the name of a file the run
  // writes, reads or deletes there would be lost or misread: refused before
  // anything.
  if (state.dos.journal)
    state.dos.journal->refuse_a_work_file_name(state.dos.drive.drive().root_fd());
  state.root = "\\";
  run_pass1(state);
  run_pass2(state);
  show_closing_screen(screen);
  end_run();
}

}  // namespace voidscan
