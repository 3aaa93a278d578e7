// Turns the screen grid into VT/ANSI output: one buffer per frame that
// brings the terminal from the last picture drawn to the grid as it is now.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "termcodes/character_columns.h"
#include "termcodes/screen_grid.h"
#include "termcodes/utf8_pieces.h"

namespace voidscan {

class ScreenRenderer {
 public:
  enum class Charset { Utf8, Ascii };

  // In UTF-8 the runs of the grid that are valid UTF-8 (a host name's
  // characters) are drawn as their characters, `columns_of` giving their
  // widths, every other byte as its code page 437 glyph; in ASCII every
  // byte is its stand-in.
  explicit ScreenRenderer(Charset charset, int (*columns_of)(char32_t) = character_columns)
      : charset_(charset), columns_of_(columns_of) {}

  // The terminal's size. Any change makes the next frame clear the terminal
  // and draw everything; only the part of the grid that fits is drawn.
  void resize(int rows, int columns);
  // The next frame clears the terminal and draws every cell (first frame,
  // after a resize).
  void clear_and_redraw();
  // The next frame rewrites every cell without clearing, for a picture that
  // something else may have written over.
  void repaint();
  // Something else hid the terminal cursor and set its shape; the next
  // visible cursor gets its shape again.
  void cursor_was_hidden() { shown_shape_ = CursorShape::Hidden; }

  // The bytes that turn the last picture into `console`: the changed cells,
  // with the cursor hidden while they are written, then the cursor placed at
  // the Console cursor and shown or hidden as its shape says. Empty when the
  // picture is already right.
  std::string frame(const ScreenGrid& console);

  // Where the terminal cursor stands after the last frame (1-based, within
  // the terminal).
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }

  // The terminal cursor's place on this terminal for the Console cursor
  // (`row`, `column`): the pending wrap column 81 stands at 80, and a place
  // beyond a small terminal at its edge.
  void terminal_place(int row, int column, int& out_row, int& out_column) const;

  // What leaves the terminal for the next program: normal rendition, cursor
  // at (`row`, `column`) of the terminal, default shape, visible.
  static std::string restore_sequence(int row, int column);

 private:
  void emit_cell(std::string& out, const ScreenGrid::Cell& cell);
  void emit_attribute(std::string& out, uint8_t attr);
  static void emit_move(std::string& out, int row, int column);
  // Which cells of `row` go together (piece_last_, pieces_).
  void row_pieces(const ScreenGrid& console, int row, int columns);
  // The terminal column of the cursor at grid `column` of `row`.
  int shown_column(const ScreenGrid& console, int row, int column);

  enum class Pending { None, Repaint, Clear };

  Charset charset_;
  int (*columns_of_)(char32_t);
  int rows_ = ScreenGrid::kHeight;
  int columns_ = ScreenGrid::kWidth;
  Pending pending_ = Pending::Clear;
  // The cells as the terminal shows them after the last frame.
  std::array<std::array<ScreenGrid::Cell, ScreenGrid::kWidth>, ScreenGrid::kHeight> shown_{};
  // For each cell shown, the first and last column of what was drawn with
  // it: itself, or the UTF-8 piece it belongs to.
  using Columns = std::array<std::array<uint8_t, ScreenGrid::kWidth>, ScreenGrid::kHeight>;
  Columns shown_first_ = identity_columns();
  Columns shown_last_ = identity_columns();
  // For each cell shown, whether it was drawn as part of a UTF-8 piece (a
  // piece may be one cell: a blank over a character drawn on the next row).
  std::array<std::array<bool, ScreenGrid::kWidth>, ScreenGrid::kHeight> shown_piece_{};
  static Columns identity_columns() {
    Columns columns{};
    for (auto& row : columns) {
      for (int c = 1; c <= ScreenGrid::kWidth; ++c) row[c - 1] = static_cast<uint8_t>(c);
    }
    return columns;
  }
  // The row being drawn: for each column the last column drawn with it, and
  // its UTF-8 pieces.
  std::array<uint8_t, ScreenGrid::kWidth> piece_last_{};
  // For each column, the index in pieces_ of the piece that begins there,
  // or -1.
  std::array<int, ScreenGrid::kWidth> piece_index_{};
  std::vector<Utf8Piece> pieces_;
  uint64_t shown_version_ = 0;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  CursorShape shown_shape_ = CursorShape::Hidden;
  // The rendition in effect while a frame is built (an attribute byte; 07h is
  // SGR 0), or kUnknownAttr when other output may have changed it.
  static constexpr int kUnknownAttr = -1;
  int attr_ = ScreenGrid::kNormal;
};

}  // namespace voidscan
