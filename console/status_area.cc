#include "console/status_area.h"

#include <algorithm>

#include "console/screen.h"

namespace voidscan {

namespace {
constexpr int kLastStatusRow = Console::kHeight - 1;  // the last row that scrolls
}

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

StatusArea::StatusArea(Console& screen, bool also_on_grid)
    : screen_(screen), also_on_grid_(also_on_grid), frame_scrolls_(screen.scroll_count()) {
  for (int row = 1; row <= kFrameRows; ++row) frame_[row - 1] = screen.row_text(row);
}

bool StatusArea::on_grid() const { return screen_.redirected_output() == nullptr || also_on_grid_; }

void StatusArea::blank_row(int row) { prepare_place(screen_, {row, 1}); }

void StatusArea::blank_rows(int first, int last) {
  for (int row = first; row <= last; ++row) blank_row(row);
}

void StatusArea::clear_earlier_directories() {
  if (screen_.scroll_count() != frame_scrolls_) {
    // The viewport scrolled under a directory's text: the banner and the
    // heading moved up with it. Put them back, and start on a clean area.
    for (int row = 1; row <= kFrameRows; ++row) {
      const std::string& text = frame_[row - 1];
      blank_row(row);
      const size_t end = text.find_last_not_of(' ');
      if (end == std::string::npos) continue;
      for (size_t i = 0; i <= end; ++i) screen_.put_byte(static_cast<uint8_t>(text[i]));
    }
    blank_rows(kFindingPlace.row, kLastStatusRow);
    frame_scrolls_ = screen_.scroll_count();
  } else if (clear_all_) {
    blank_rows(kFindingPlace.row + 1, kLastStatusRow);
  } else {
    for (int row = 1; row <= kLastStatusRow; ++row) {
      if ((stale_rows_ >> row) & 1u) blank_row(row);
    }
  }
  stale_rows_ = 0;
  clear_all_ = false;
  floor_ = 0;
  question_row_ = 0;
  question_displaced_ = false;
}

int StatusArea::displaced_column(Place place, std::string_view message) const {
  const size_t room = static_cast<size_t>(Console::kWidth - place.column + 1);
  return message.size() <= room ? place.column : 1;
}

void StatusArea::write(int row, int column, std::string_view message, bool at_place) {
  if (!on_grid()) {
    show_at(screen_, {row, column}, message);
    return;
  }
  // Where print_line's fit rule starts the text, and the rows it fills.
  const int n = static_cast<int>(message.size());
  int start = row;
  int start_column = column;
  if (column != 1 && n > Console::kWidth - column + 1) {
    start = row + 1;
    start_column = 1;
  }
  const int cells = start_column - 1 + n;
  const int last = start + std::max(1, (cells + Console::kWidth - 1) / Console::kWidth) - 1;
  // The rows it continues on are blanked whole, so that nothing of what was
  // there shows after its end; past the last row the scroll brings blanks.
  blank_rows(row + 1, std::min(last, kLastStatusRow));
  show_at(screen_, {row, column}, message);
  // Printed elsewhere, the message is still wanted on the picture.
  if (screen_.redirected_output() != nullptr) screen_.print_line_on_grid(message);
  for (int r = start; r <= std::min(last, kLastStatusRow); ++r) {
    if (!(at_place && r == row)) stale_rows_ |= 1u << r;
  }
  floor_ = screen_.row();
}

void StatusArea::show_finding(std::string_view finding) {
  clear_earlier_directories();
  write(kFindingPlace.row, kFindingPlace.column, finding, true);
}

void StatusArea::show(Place place, std::string_view message) {
  if (on_grid() && floor_ > place.row) {
    // The place lies in this directory's own text: below it instead, on rows
    // cleared of anything older.
    blank_rows(floor_, kLastStatusRow);
    write(floor_, displaced_column(place, message), message, false);
  } else {
    write(place.row, place.column, message, true);
  }
}

void StatusArea::prepare_question() {
  if (question_row_ == 0) {
    question_displaced_ = on_grid() && floor_ > kQuestionPlace.row;
    question_row_ = question_displaced_ ? floor_ : kQuestionPlace.row;
    question_scrolls_ = screen_.scroll_count();
    if (question_displaced_) {
      // What the answer's rows leave is not the usual layout: the next
      // directory starts on a clean area.
      blank_rows(floor_, kLastStatusRow);
      clear_all_ = true;
    }
  }
  // A long answer or a refused one may have scrolled the question up.
  int row = question_row_ - static_cast<int>(screen_.scroll_count() - question_scrolls_);
  if (row < 1) {
    question_row_ = row = screen_.row();
    question_scrolls_ = screen_.scroll_count();
  }
  prepare_place(screen_, {row, kQuestionPlace.column});
}

void StatusArea::show_answer_result(std::string_view message) {
  int row = question_row_ - static_cast<int>(screen_.scroll_count() - question_scrolls_);
  if (question_row_ == 0 || row < 1) row = screen_.row();
  if (question_displaced_) {
    write(row, displaced_column(kQuestionPlace, message), message, false);
  } else {
    write(row, kQuestionPlace.column, message, row == kQuestionPlace.row);
  }
}

}  // namespace voidscan
