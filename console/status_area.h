// The status area below the banner: every message of a survey run has its
// own row and column, prepared (the rest of the row blanked) before it is
// written.
#pragma once

#include <string_view>

namespace voidscan {

class Console;

struct Place {
  int row;
  int column;
};

inline constexpr Place kHeadingPlace{5, 1};
inline constexpr Place kFindingPlace{8, 5};
inline constexpr Place kQuestionPlace{10, 5};
inline constexpr Place kResultPlace{12, 5};

// set_cursor of `screen` to the place, then clear_to_end_of_row.
void prepare_place(Console& screen, Place place);

// prepare_place, then print_line of the message.
void show_at(Console& screen, Place place, std::string_view message);

// The heading of a pass at kHeadingPlace, drawn on the terminal at once, so
// that the user sees which pass is running however long it takes.
void show_heading(Console& screen, std::string_view heading);

}  // namespace voidscan
