// The sequences written to the terminal:
//   ESC [ ? 25 l      hide the cursor (while cells are drawn, and when hidden)
//   ESC [ ? 25 h      show the cursor
//   ESC [ 4 SP q      steady underline cursor (overwrite mode of the editor)
//   ESC [ 2 SP q      steady block cursor (insert mode)
//   ESC [ 0 SP q      the terminal's default cursor shape
//   ESC [ r ; c H     cursor to row r, column c
//   ESC [ H ESC [ 2 J cursor home, clear the whole terminal
//   ESC [ 0 m         normal rendition: attribute 07h
//   ESC [ 0;1;5;3f;4b m  another attribute: intensity, blink, colours
// Cell bytes are never written as they are: each becomes its code page 437
// glyph (or an ASCII stand-in), so no control byte of the grid reaches the
// terminal.
#include "termcodes/screen_renderer.h"

#include <algorithm>

#include "dos/cp437.h"
#include "termcodes/character_columns.h"

namespace voidscan {

namespace {

// Unchanged cells between two changed ones on a row are rewritten rather than
// skipped with a cursor move when there are at most this many.
constexpr int kMaxGapRewrite = 4;

// PC colour numbers (blue = 1, red = 4) to ANSI ones (red = 1, blue = 4).
constexpr char kAnsiColour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

bool same(const ScreenGrid::Cell& a, const ScreenGrid::Cell& b) {
  return a.ch == b.ch && a.attr == b.attr;
}

}  // namespace

void ScreenRenderer::resize(int rows, int columns) {
  rows = std::max(rows, 1);
  columns = std::max(columns, 1);
  if (rows == rows_ && columns == columns_) return;
  rows_ = rows;
  columns_ = columns;
  pending_ = Pending::Clear;
}

void ScreenRenderer::clear_and_redraw() { pending_ = Pending::Clear; }

void ScreenRenderer::repaint() {
  if (pending_ == Pending::None) pending_ = Pending::Repaint;
}

void ScreenRenderer::terminal_place(int row, int column, int& out_row, int& out_column) const {
  out_row = std::clamp(row, 1, std::min(rows_, static_cast<int>(ScreenGrid::kHeight)));
  out_column = std::clamp(column, 1, std::min(columns_, static_cast<int>(ScreenGrid::kWidth)));
}

void ScreenRenderer::emit_move(std::string& out, int row, int column) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

void ScreenRenderer::emit_attribute(std::string& out, uint8_t attr) {
  if (attr_ == attr) return;
  attr_ = attr;
  if (attr == ScreenGrid::kNormal) {
    out += "\x1b[0m";
    return;
  }
  out += "\x1b[0;";
  if (attr & 0x08) out += "1;";
  if (attr & 0x80) out += "5;";
  out += '3';
  out += kAnsiColour[attr & 0x07];
  out += ";4";
  out += kAnsiColour[(attr >> 4) & 0x07];
  out += 'm';
}

void ScreenRenderer::emit_cell(std::string& out, const ScreenGrid::Cell& cell) {
  emit_attribute(out, cell.attr);
  if (charset_ == Charset::Utf8) {
    out += cp437_utf8(cell.ch);
  } else {
    out += cp437_ascii(cell.ch);
  }
}

void ScreenRenderer::row_pieces(const ScreenGrid& console, int row, int columns) {
  for (int c = 1; c <= columns; ++c) piece_last_[c - 1] = static_cast<uint8_t>(c);
  piece_index_.fill(-1);
  pieces_.clear();
  if (charset_ != Charset::Utf8) return;
  std::array<ScreenGrid::Cell, ScreenGrid::kWidth> cells;
  bool high = false;
  for (int c = 1; c <= columns; ++c) {
    cells[c - 1] = console.cell(row, c);
    high = high || cells[c - 1].ch >= 0x80;
  }
  if (!high) return;
  // A text too long for its row goes on at the start of the next, so a
  // character may be cut by the end of a whole row of the grid.
  std::array<ScreenGrid::Cell, ScreenGrid::kWidth> previous;
  std::array<ScreenGrid::Cell, ScreenGrid::kWidth> next;
  const bool whole_rows = columns == ScreenGrid::kWidth;
  const bool has_previous = whole_rows && row > 1 && console.cell(row - 1, columns).ch >= 0x80;
  const bool has_next = whole_rows &&
                        row < std::min(rows_, static_cast<int>(ScreenGrid::kHeight)) &&
                        console.cell(row + 1, 1).ch >= 0x80;
  for (int c = 1; c <= columns; ++c) {
    if (has_previous) previous[c - 1] = console.cell(row - 1, c);
    if (has_next) next[c - 1] = console.cell(row + 1, c);
  }
  pieces_ = utf8_pieces(cells.data(), columns, columns_of_,
                        has_previous ? previous.data() : nullptr, has_next ? next.data() : nullptr);
  for (size_t p = 0; p < pieces_.size(); ++p) {
    const Utf8Piece& piece = pieces_[p];
    piece_index_[piece.first - 1] = static_cast<int>(p);
    for (int c = piece.first; c <= piece.last; ++c)
      piece_last_[c - 1] = static_cast<uint8_t>(piece.last);
  }
}

std::string ScreenRenderer::frame(const ScreenGrid& console) {
  std::string body;
  // The terminal cursor while the cells are written; 0 when unknown (at the
  // start, after the last column, where terminals differ, and after a piece
  // of UTF-8 characters, whose widths a terminal may count otherwise).
  int at_row = 0;
  int at_column = 0;

  const bool repaint_all = pending_ == Pending::Repaint;
  if (pending_ == Pending::Clear) {
    body += "\x1b[0m\x1b[H\x1b[2J";
    for (auto& row : shown_) row.fill(ScreenGrid::Cell{});
    shown_first_ = shown_last_ = identity_columns();
    shown_piece_ = {};
    attr_ = ScreenGrid::kNormal;
    at_row = 1;
    at_column = 1;
  } else if (repaint_all) {
    attr_ = kUnknownAttr;
  }

  if (pending_ != Pending::None || console.version() != shown_version_) {
    const int rows = std::min(rows_, static_cast<int>(ScreenGrid::kHeight));
    const int columns = std::min(columns_, static_cast<int>(ScreenGrid::kWidth));
    // How the first and last cells of a row are drawn may hang on the
    // cells of the row above or below (a character cut by the row end), so
    // a change there redraws them too.
    const bool cuts = charset_ == Charset::Utf8 && columns == ScreenGrid::kWidth;
    constexpr int kCutCells = 3;
    bool end_above_changed = false;
    for (int r = 1; r <= rows; ++r) {
      auto& shown_row = shown_[r - 1];
      auto& shown_first = shown_first_[r - 1];
      auto& shown_last = shown_last_[r - 1];
      auto& shown_piece = shown_piece_[r - 1];
      const auto changed = [&](int row, int from, int to) {
        for (int k = from; k <= to; ++k) {
          if (!same(console.cell(row, k), shown_[row - 1][k - 1])) return true;
        }
        return false;
      };
      // A cut character has a byte of 80h or more on each side of the cut,
      // in the grid or in what the terminal shows.
      const auto high = [&](int row, int column) {
        return console.cell(row, column).ch >= 0x80 || shown_[row - 1][column - 1].ch >= 0x80;
      };
      const bool start_below_changed =
          cuts && r < rows && high(r + 1, 1) && changed(r + 1, 1, kCutCells);
      const bool start_depends = end_above_changed;
      end_above_changed = cuts && high(r, columns) && changed(r, columns - kCutCells + 1, columns);
      row_pieces(console, r, columns);
      for (int c = 1; c <= columns;) {
        // Cells c to last are drawn together: one cell, or a UTF-8 piece.
        const int last = piece_last_[c - 1];
        const Utf8Piece* piece = piece_index_[c - 1] >= 0 ? &pieces_[piece_index_[c - 1]] : nullptr;
        bool draw = repaint_all || (start_depends && c <= kCutCells) ||
                    (start_below_changed && last > columns - kCutCells);
        for (int k = c; k <= last && !draw; ++k) {
          draw = !same(console.cell(r, k), shown_row[k - 1]) || shown_first[k - 1] != c ||
                 shown_last[k - 1] != last || shown_piece[k - 1] != (piece != nullptr);
        }
        if (!draw) {
          c = last + 1;
          continue;
        }
        bool rewrite_gap = at_row == r && at_column < c && c - at_column <= kMaxGapRewrite;
        for (int g = at_column; rewrite_gap && g < c; ++g) {
          rewrite_gap = shown_first[g - 1] == g && shown_last[g - 1] == g && !shown_piece[g - 1];
        }
        if (rewrite_gap) {
          for (int g = at_column; g < c; ++g) emit_cell(body, shown_row[g - 1]);
        } else if (at_row != r || at_column != c) {
          emit_move(body, r, c);
        }
        if (piece != nullptr) {
          emit_attribute(body, console.cell(r, c).attr);
          body += piece->text;
        } else {
          emit_cell(body, console.cell(r, c));
        }
        for (int k = c; k <= last; ++k) {
          shown_row[k - 1] = console.cell(r, k);
          shown_first[k - 1] = static_cast<uint8_t>(c);
          shown_last[k - 1] = static_cast<uint8_t>(last);
          shown_piece[k - 1] = piece != nullptr;
        }
        at_row = r;
        at_column = last + 1;
        if (last == columns_ || piece != nullptr) at_row = at_column = 0;
        c = last + 1;
      }
    }
    shown_version_ = console.version();
  }
  pending_ = Pending::None;
  if (attr_ != ScreenGrid::kNormal && !body.empty()) {
    // Whatever runs after this frame (a command, the shell) starts in the
    // normal rendition; the cleared cells after ESC [ 2 J are 07h only then.
    body += "\x1b[0m";
    attr_ = ScreenGrid::kNormal;
  }

  int row = 0;
  int column = 0;
  terminal_place(console.row(), console.column(), row, column);
  // The pending wrap column stays at the edge, as for any row.
  if (console.column() <= ScreenGrid::kWidth) column = shown_column(console, row, column);
  const CursorShape shape = console.cursor_shape();
  if (body.empty() && row == cursor_row_ && column == cursor_column_ && shape == shown_shape_) {
    return {};
  }

  std::string out;
  out.reserve(body.size() + 32);
  if (!body.empty()) {
    out += "\x1b[?25l";
    out += body;
  }
  if (at_row != row || at_column != column) emit_move(out, row, column);
  if (shape == CursorShape::Hidden) {
    if (body.empty() && shown_shape_ != CursorShape::Hidden) out += "\x1b[?25l";
  } else {
    if (shape != shown_shape_) out += shape == CursorShape::Underline ? "\x1b[4 q" : "\x1b[2 q";
    out += "\x1b[?25h";
  }
  cursor_row_ = row;
  cursor_column_ = column;
  shown_shape_ = shape;
  return out;
}

int ScreenRenderer::shown_column(const ScreenGrid& console, int row, int column) {
  // A cursor on a cell of a UTF-8 piece stands at the character of that
  // cell; everywhere else the columns are the grid's.
  if (charset_ != Charset::Utf8 || row > ScreenGrid::kHeight) return column;
  const int columns = std::min(columns_, static_cast<int>(ScreenGrid::kWidth));
  if (column > columns) return column;
  const int first = shown_first_[row - 1][column - 1];
  if (first == column) return column;
  row_pieces(console, row, columns);
  for (const Utf8Piece& piece : pieces_) {
    if (column >= piece.first && column <= piece.last) {
      return piece.first + piece.shown_at[column - piece.first];
    }
  }
  return column;
}

std::string ScreenRenderer::restore_sequence(int row, int column) {
  std::string out = "\x1b[0m";
  emit_move(out, row, column);
  out += "\x1b[0 q\x1b[?25h";
  return out;
}

}  // namespace voidscan
