// The program's fixed screens: the banner, the help screen and the closing
// screen.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace voidscan {

class Console;

// The four banner lines, printed from row 1 after the screen is cleared.
const std::array<std::string, 4>& banner_lines();

// The twenty help lines, printed from row 5.
const std::array<std::string_view, 20>& help_lines();

void print_banner(Console& screen);

// Help from row 5; the run then ends.
void show_help_screen(Console& screen);

// The closing screen: the banner again and "Finished!" on row 5.
void show_closing_screen(Console& screen);

}  // namespace voidscan
