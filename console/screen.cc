#include "console/screen.h"

#include <algorithm>

#include "console/termination.h"

namespace voidscan {

namespace {
constexpr int kLastViewportRow = Console::kHeight - 1;
}

Console::Console() = default;

void Console::changed() {
  ++version_;
  if (display_ != nullptr) display_->changed(*this);
}

void Console::clear_screen() {
  for (auto& row : cells_) row.fill(Cell{});
  row_ = 1;
  column_ = 1;
  changed();
}

void Console::set_cursor(int row, int column, CallSite where) {
  // Each argument must fit in a byte before the geometry is even looked at.
  if (row < 0 || row > 255 || column < 0 || column > 255)
    fatal_error(err::kIllegalFunctionCall, where);
  if (row < 1 || row > kHeight || column < 1 || column > kWidth) {
    fatal_error(err::kIllegalFunctionCall, where);
  }
  row_ = row;
  column_ = column;
  changed();
}

void Console::move_cursor(int row, int column) {
  row_ = row;
  column_ = column;
  changed();
}

void Console::scroll_viewport() {
  for (int r = 0; r + 1 < kLastViewportRow; ++r) cells_[r] = cells_[r + 1];
  cells_[kLastViewportRow - 1].fill(Cell{});
  ++scrolls_;
}

void Console::line_end() {
  if (row_ >= kLastViewportRow) {
    scroll_viewport();
    row_ = kLastViewportRow;
  } else {
    ++row_;
  }
  column_ = 1;
  changed();
}

void Console::write_cell(uint8_t byte) {
  // Deferred wrap: the line end of a full row happens only when another byte
  // follows, so a row filled to column 80 is followed by one line end only.
  if (column_ > kWidth) line_end();
  cells_[row_ - 1][column_ - 1] = Cell{byte, kNormal};
  ++column_;
}

void Console::put_byte(uint8_t byte) {
  write_cell(byte);
  changed();
}

void Console::print_line(std::string_view text) {
  if (redirected_ != nullptr) {
    print_to_stream(text);
    return;
  }
  print_line_on_grid(text);
}

void Console::print_line_on_grid(std::string_view text) {
  const int n = static_cast<int>(text.size());
  // A text is never split between the rest of this row and the next one.
  if (column_ != 1 && n > kWidth - column_ + 1) line_end();
  for (char c : text) write_cell(static_cast<uint8_t>(c));
  line_end();
}

void Console::print_to_stream(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  const int n = static_cast<int>(text.size());
  if (stream_column_ != 1 && n > kWidth - stream_column_ + 1) {
    out += "\r\n";
    stream_column_ = 1;
  }
  // The text goes out row by row, each piece as far as the row has room.
  while (!text.empty()) {
    if (stream_column_ > kWidth) {
      out += "\r\n";
      stream_column_ = 1;
    }
    const size_t piece = std::min(text.size(), static_cast<size_t>(kWidth - stream_column_ + 1));
    out.append(text.substr(0, piece));
    stream_column_ += static_cast<int>(piece);
    text.remove_prefix(piece);
  }
  out += "\r\n";
  stream_column_ = 1;
  redirected_->write(out);
}

void Console::clear_to_end_of_row() {
  if (column_ > kWidth) return;
  const uint8_t attr = cells_[row_ - 1][column_ - 1].attr;
  for (int c = column_; c <= kWidth; ++c) cells_[row_ - 1][c - 1] = Cell{' ', attr};
  changed();
}

void Console::scroll_whole_screen() {
  for (int r = 0; r + 1 < kHeight; ++r) cells_[r] = cells_[r + 1];
  cells_[kHeight - 1].fill(Cell{});
  ++scrolls_;  // the viewport's rows moved too
}

void Console::plain_line_feed() {
  // The system's console output knows no viewport: it moves down to row 25
  // and scrolls all 25 rows from there.
  if (row_ >= kHeight) {
    scroll_whole_screen();
    row_ = kHeight;
  } else {
    ++row_;
  }
}

void Console::write_plain(std::string_view bytes) {
  if (redirected_ != nullptr) {
    for (char c : bytes) {
      if (c == '\r')
        stream_column_ = 1;
      else if (c != '\n')
        ++stream_column_;
    }
    redirected_->write(bytes);
    return;
  }
  for (char c : bytes) {
    switch (c) {
      case '\r':
        column_ = 1;
        break;
      case '\n':
        if (column_ > kWidth) column_ = 1;
        plain_line_feed();
        break;
      case '\a':
        bell();
        break;
      default:
        if (column_ > kWidth) {
          plain_line_feed();
          column_ = 1;
        }
        cells_[row_ - 1][column_ - 1] = Cell{static_cast<uint8_t>(c), kNormal};
        ++column_;
    }
  }
  changed();
}

std::string Console::row_text(int row) const {
  std::string text(kWidth, ' ');
  for (int c = 0; c < kWidth; ++c) text[c] = static_cast<char>(cells_[row - 1][c].ch);
  return text;
}

void Console::set_cursor_shape(CursorShape shape) {
  shape_ = shape;
  changed();
}

void Console::bell() {
  if (display_ != nullptr) display_->bell();
}

void Console::flush_for_key_wait() {
  if (display_ != nullptr) display_->before_key_wait(*this);
  if (redirected_ != nullptr) redirected_->flush();
}

void Console::flush() {
  if (display_ != nullptr) display_->flush(*this);
  if (redirected_ != nullptr) redirected_->flush();
}

void Console::deliver_output(CallSite where) {
  if (redirected_ == nullptr) return;
  redirected_->flush();
  check_output(where);
}

void Console::check_output(CallSite where) {
  if (redirected_ == nullptr) return;
  if (const int failure = redirected_->take_failure()) fatal_error(failure, where);
}

}  // namespace voidscan
