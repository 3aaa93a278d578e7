#include "console/status_area.h"

#include "console/screen.h"

namespace voidscan {

void prepare_place(Place place) {
  Console& screen = console();
  screen.set_cursor(place.row, place.column);
  screen.clear_to_end_of_row();
}

void show_at(Place place, std::string_view message) {
  prepare_place(place);
  console().print_line(message);
}

}  // namespace voidscan
