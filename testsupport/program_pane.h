// The program in a tmux pane on a temporary drive, started the way the
// whole-program screen tests start it: VOIDSCAN_DRIVE set, COMSPEC unset.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testsupport/temp_drive.h"
#include "testsupport/tmux_session.h"

namespace voidscan::testing {

struct PaneRun {
  std::string lang = "C.UTF-8";
  // The working directory, relative to the drive's root; empty: the root.
  std::string cwd;
  // Further variables (COMSPEC among them, to set it after all).
  std::vector<std::pair<std::string, std::string>> env;
  // A program that starts the program (its arguments first), such as
  // setsid; empty: none.
  std::vector<std::string> launcher;
  // A file read as standard input instead of the terminal; empty: none.
  std::string stdin_file;
};

// Starts the program with `arguments` in an 80x25 pane on `drive`.
std::unique_ptr<TmuxSession> start_program(const TempDrive& drive,
                                           const std::vector<std::string>& arguments,
                                           const PaneRun& run = {});

// A screen row as the pane shows `cp437_line`: each byte as its code page 437
// glyph in UTF-8, or as its ASCII stand-in; trailing blanks removed.
std::string shown_row(std::string_view cp437_line, bool utf8 = true);

// The 25 rows of the closing screen as the pane shows them: the banner and
// "Finished!" on row 5, the rest blank (the shell's prompt follows on row 6).
std::vector<std::string> closing_screen_rows(bool utf8 = true);

// Waits until rows 8 to 24 of `session` (the status area and below) are
// `expected` from row `first` on (rows without trailing blanks) and blank
// elsewhere, with the cursor shown at `cursor_row`, `cursor_column` when
// `cursor_row` is given.
bool status_rows_are(TmuxSession& session, int first, const std::vector<std::string>& expected,
                     int cursor_row = 0, int cursor_column = 0);

}  // namespace voidscan::testing
