/*
 * Starts the program in a tmux pane and works out and checks what the pane should show. The
 * conversion from code page 437 bytes to pane text is done in one function, which the closing
 * screen's banner rows go through. The status check compares its expected rows as given, so a
 * caller converts them beforehand where they hold such bytes.
 */
#include "testsupport/program_pane.h"

#include "dos/cp437.h"
#include "run/fixed_screens.h"

namespace voidscan::testing {

std::unique_ptr<TmuxSession> start_program(const TempDrive& drive,
                                           const std::vector<std::string>& arguments,
                                           const PaneRun& run) {
  TmuxOptions options;
  options.command = run.launcher;
  options.command.push_back(VOIDSCAN_EXE);
  options.command.insert(options.command.end(), arguments.begin(), arguments.end());
  options.unset = {"COMSPEC"};
  options.env = {{"VOIDSCAN_DRIVE", drive.path()}, {"LANG", run.lang}};
  options.env.insert(options.env.end(), run.env.begin(), run.env.end());
  options.cwd = run.cwd.empty() ? drive.path() : drive.host(run.cwd);
  options.stdin_file = run.stdin_file;
  return std::make_unique<TmuxSession>(options);
}

std::string shown_row(std::string_view cp437_line, bool utf8) {
  std::string text;
  for (char c : cp437_line) {
    // Where char is signed, bytes from 0x80 up are negative; the cast gives 0 to 255 for the
    // lookup.
    const auto byte = static_cast<uint8_t>(c);
    if (utf8) {
      text += cp437_utf8(byte);
    } else {
      text += cp437_ascii(byte);
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::vector<std::string> closing_screen_rows(bool utf8) {
  std::vector<std::string> rows;
  for (const std::string& line : banner_lines()) rows.push_back(shown_row(line, utf8));
  rows.push_back("Finished!");
  rows.resize(25);
  return rows;
}

bool status_rows_are(TmuxSession& session, int first, const std::vector<std::string>& expected,
                     int cursor_row, int cursor_column) {
  return session.wait_for([&](const std::vector<std::string>& rows) {
    for (int row = 8; row <= 24; ++row) {
      // With `first` 10 and two expected rows, row 9 gives -1 and row 12 gives 2, both outside the
      // list and so wanted blank; rows 10 and 11 give 0 and 1.
      const int index = row - first;
      const std::string want =
          index >= 0 && index < static_cast<int>(expected.size()) ? expected[index] : "";
      if (rows[row - 1] != want) return false;
    }
    if (cursor_row == 0) return true;
    const TmuxSession::Cursor at = session.cursor();
    return at.row == cursor_row && at.column == cursor_column && at.visible;
  });
}

}  // namespace voidscan::testing
