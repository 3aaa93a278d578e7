/*
 * Moves the cursor, blanks the rest of the row, then prints; blanking must come first because
 * print_line ends by moving the cursor away.
 */
#include "console/status_area.h"

#include "console/screen.h"

namespace voidscan {

void prepare_place(Console& screen, Place place) {
  screen.set_cursor(place.row, place.column);
  screen.clear_to_end_of_row();
}

void show_at(Console& screen, Place place, std::string_view message) {
  prepare_place(screen, place);
  screen.print_line(message);
}

void show_heading(Console& screen, std::string_view heading) {
  show_at(screen, kHeadingPlace, heading);
  screen.flush();
}

}  // namespace voidscan
