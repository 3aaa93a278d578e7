/*
 * Holds the wording of the fixed screens and prints it through Console. The texts are static
 * tables, built on the first call and handed out by reference, so they stay valid for the rest of
 * the run. Banner and help share one layout: four banner lines, then the text from row 5.
 */
#include "run/fixed_screens.h"

#include "console/screen.h"

namespace voidscan {

// The third line repeats its byte 56 times after 9 blanks, matching the title's 56 characters and
// indent. The empty fourth line fills row 4.
const std::array<std::string, 4>& banner_lines() {
  static const std::array<std::string, 4> lines = {
      "         VOIDSCAN.EXE - Finds Empty Subdirectories on Hard Drives",
      std::string(17, ' ') + ">>> " + "VOIDSCAN for Linux terminals - MIT licence" + " <<<",
      std::string(9, ' ') + std::string(56, '\xC4'),
      "",
  };
  return lines;
}

// VOIDSCAN_VERSION must be a string literal: it is joined with its neighbours into one element. A
// line too many fails to compile, but one too few leaves an empty view at the end.
const std::array<std::string_view, 20>& help_lines() {
  static const std::array<std::string_view, 20> lines = {
      "VOIDSCAN.EXE searches your hard drive for empty subdirectories.  Run VOIDSCAN",
      "from anywhere on your hard drive and it will do it's thing and then return to",
      "where you started.",
      "",
      "SYNTAX:",
      "",
      "  VOIDSCAN.EXE /T   TEST MODE:  Makes a listing of empty subdirectories called",
      "                    EMPTY.SUB in the root directory.",
      "",
      "  VOIDSCAN.EXE /I   INTERACTIVE MODE:  You will be prompted whether or not to",
      "                    delete any empty subdirectories that are found.",
      "",
      "  VOIDSCAN.EXE /D   DELETE MODE:  Deletes empty subdirectories on the fly.  Use",
      "                    with *extreme* caution (read the docs first)!",
      "",
      "VOIDSCAN " VOIDSCAN_VERSION
      " for Linux - free software under the MIT licence (see LICENSE).",
      "Documentation:  man voidscan, man voidscan-paths; docs/host.md (Linux mapping).",
      "voidscan-paths:  the report as host paths, and what /D would remove now.",
      "The drive:  VOIDSCAN_DRIVE, else the file system of the current directory.",
      "Try /T first, on a copy: it removes no directory.  Deletes \\WORK.TMP/.OUT/.SUB",
  };
  return lines;
}

// Prints from wherever the cursor stands; the caller places it.
void print_banner(Console& screen) {
  for (const auto& line : banner_lines()) screen.print_line(line);
}

void show_help_screen(Console& screen) {
  screen.set_cursor(5, 1);
  // Clears row 5 only; the banner is not printed here.
  screen.clear_to_end_of_row();
  for (std::string_view line : help_lines()) screen.print_line(line);
}

void show_closing_screen(Console& screen) {
  screen.clear_screen();
  print_banner(screen);
  // Row 5 is set outright, whatever row the banner ended on.
  screen.set_cursor(5, 1);
  screen.print_line("Finished!");
}

}  // namespace voidscan
