#include "termcodes/utf8_pieces.h"

namespace voidscan {

namespace {

// The length of the valid UTF-8 sequence of two or more bytes that starts at
// cells[i], with its code point; 0 when there is none (overlong forms,
// surrogates and code points past U+10FFFF are not UTF-8).
int sequence_at(const ScreenGrid::Cell* cells, int i, int count, char32_t& code_point) {
  const uint8_t lead = cells[i].ch;
  int length = 0;
  char32_t value = 0;
  char32_t lowest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    lowest = 0x10000;
  } else {
    return 0;
  }
  if (i + length > count) return 0;
  for (int k = 1; k < length; ++k) {
    const uint8_t next = cells[i + k].ch;
    if ((next & 0xC0) != 0x80 || cells[i + k].attr != cells[i].attr) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  code_point = value;
  return length;
}

// Bytes that may stand inside a run beside its characters: printable ASCII
// but the blank and the backslash, which end a run, so that the parts of a
// path and the words of a message keep their columns.
bool joins_run(uint8_t byte) { return byte > 0x20 && byte < 0x7F && byte != '\\'; }

// A character whose bytes the end of `row` cuts in two: it begins in the
// last cells of `row` and ends in the first cells of `next`.
struct CutCharacter {
  int start = 0;    // its first cell in `row` (from 0)
  int in_row = 0;   // its cells in `row`
  int in_next = 0;  // its cells at the start of `next`
  int columns = 0;
  bool drawn_in_row = false;  // else at the start of `next`
  std::string bytes;
};

// Whether `row` ends in a cut character that can be drawn whole on one of
// the two rows: where its columns fit in its cells there, `row` first.
bool cut_character(const ScreenGrid::Cell* row, const ScreenGrid::Cell* next, int count,
                   int (*columns_of)(char32_t), CutCharacter& cut) {
  for (int start = count - 1; start >= 0 && start >= count - 3; --start) {
    if ((row[start].ch & 0xC0) == 0x80) continue;
    ScreenGrid::Cell joined[4];
    int n = 0;
    for (int k = start; k < count && n < 4; ++k) joined[n++] = row[k];
    for (int k = 0; k < count && n < 4; ++k) joined[n++] = next[k];
    char32_t code_point = 0;
    const int length = sequence_at(joined, 0, n, code_point);
    if (length <= count - start) return false;
    const int columns = columns_of(code_point);
    if (columns < 1) return false;
    cut.start = start;
    cut.in_row = count - start;
    cut.in_next = length - cut.in_row;
    cut.columns = columns;
    if (columns <= cut.in_row) {
      cut.drawn_in_row = true;
    } else if (columns > cut.in_next) {
      return false;
    }
    for (int k = 0; k < length; ++k) cut.bytes += static_cast<char>(joined[k].ch);
    return true;
  }
  return false;
}

// Blanks over cells `first` to `last`: the cells of a character drawn on
// the other row.
Utf8Piece blank_piece(int first, int last) {
  Utf8Piece piece;
  piece.first = first;
  piece.last = last;
  piece.text.assign(static_cast<size_t>(last - first + 1), ' ');
  piece.shown_at.assign(static_cast<size_t>(last - first + 1), 0);
  return piece;
}

}  // namespace

std::vector<Utf8Piece> utf8_pieces(const ScreenGrid::Cell* cells, int count,
                                   int (*columns_of)(char32_t), const ScreenGrid::Cell* previous,
                                   const ScreenGrid::Cell* next) {
  std::vector<Utf8Piece> pieces;
  CutCharacter head;
  CutCharacter tail;
  const bool has_head =
      previous != nullptr && cut_character(previous, cells, count, columns_of, head);
  const bool has_tail = next != nullptr && cut_character(cells, next, count, columns_of, tail);
  int i = 0;
  if (has_head && head.drawn_in_row) {
    pieces.push_back(blank_piece(1, head.in_next));
    i = head.in_next;
  }
  while (i < count) {
    if (has_tail && !tail.drawn_in_row && i == tail.start) {
      pieces.push_back(blank_piece(i + 1, count));
      break;
    }
    // A run starts at a byte that may join one, and holds at least one
    // character of two or more bytes.
    const bool seeded = i == 0 && has_head && !head.drawn_in_row;
    if (!seeded && !joins_run(cells[i].ch) && cells[i].ch < 0x80) {
      ++i;
      continue;
    }
    Utf8Piece piece;
    piece.first = i + 1;
    int shown = 0;       // columns drawn so far
    int characters = 0;  // characters of two or more bytes
    int j = i;
    if (seeded) {
      // The end of a character that the row above begins, drawn here.
      piece.text = head.bytes;
      piece.shown_at.assign(static_cast<size_t>(head.in_next), 0);
      shown = head.columns;
      characters = 1;
      j = head.in_next;
    }
    while (j < count && cells[j].attr == cells[i].attr) {
      if (has_tail && tail.drawn_in_row && j == tail.start) {
        // The start of a character that the row below ends, drawn here.
        piece.text += tail.bytes;
        piece.shown_at.insert(piece.shown_at.end(), static_cast<size_t>(tail.in_row), shown);
        shown += tail.columns;
        ++characters;
        j = count;
        break;
      }
      if (joins_run(cells[j].ch)) {
        piece.text += static_cast<char>(cells[j].ch);
        piece.shown_at.push_back(shown);
        ++shown;
        ++j;
        continue;
      }
      char32_t code_point = 0;
      const int length = sequence_at(cells, j, count, code_point);
      if (length == 0) break;
      const int columns = columns_of(code_point);
      // A joining character needs one before it in the run to join.
      if (columns < 0 || (columns == 0 && j == i)) break;
      const int at = columns == 0 ? shown - 1 : shown;
      for (int k = 0; k < length; ++k) {
        piece.text += static_cast<char>(cells[j + k].ch);
        piece.shown_at.push_back(at);
      }
      shown += columns;
      ++characters;
      j += length;
    }
    if (characters == 0) {
      // Only plain bytes (or an invalid one): drawn one by one, from the
      // byte after the first.
      i = j > i ? j : i + 1;
      continue;
    }
    piece.last = j;
    piece.text.append(static_cast<size_t>(j - i - shown), ' ');
    pieces.push_back(std::move(piece));
    i = j;
  }
  return pieces;
}

}  // namespace voidscan
