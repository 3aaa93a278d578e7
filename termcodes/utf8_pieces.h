// How a row of the screen grid is drawn in a UTF-8 locale. The grid holds
// bytes: a host name's bytes as they are, the program's own texts in code
// page 437. A run of bytes that is valid UTF-8 is drawn as its characters,
// since no text of the program's own is (its box-drawing bytes, such as the
// rule's C4h C4h, are lead bytes with no continuation after them), while
// every other byte keeps its code page 437 glyph. A character takes fewer
// columns than it has bytes, so the run is padded with blanks up to its
// cells: every column after it stays where the grid has it.
#pragma once

#include <string>
#include <vector>

#include "termcodes/screen_grid.h"

namespace voidscan {

// Cells `first` to `last` of a row (from 1), drawn together as `text`: the
// characters of a UTF-8 run and the blanks that fill it to its cells.
struct Utf8Piece {
  int first = 0;
  int last = 0;
  std::string text;
  // For each cell of the piece, the column (from `first`) at which the
  // character it belongs to is drawn, for a cursor that stands on it.
  std::vector<int> shown_at;
};

// The pieces of cells 1 to `count` of `cells` that are drawn as UTF-8
// characters, in order; the cells between them are drawn one by one as
// glyphs. A piece never crosses `count`, and each piece's cells have one
// attribute. `columns_of` gives the columns of a character, as
// character_columns does.
// `previous` and `next`, where given, are the `count` cells of the rows
// above and below, which a text too long for its row continues on. A
// character whose bytes the row end cuts in two is drawn whole on the row
// where its columns fit in its cells (the upper one first), and its cells
// on the other row are a piece of blanks; where it fits on neither, its
// bytes stay glyphs.
std::vector<Utf8Piece> utf8_pieces(const ScreenGrid::Cell* cells, int count,
                                   int (*columns_of)(char32_t),
                                   const ScreenGrid::Cell* previous = nullptr,
                                   const ScreenGrid::Cell* next = nullptr);

}  // namespace voidscan
