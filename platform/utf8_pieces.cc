#include "platform/utf8_pieces.h"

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

}  // namespace

std::vector<Utf8Piece> utf8_pieces(const ScreenGrid::Cell* cells, int count,
                                   int (*columns_of)(char32_t)) {
  std::vector<Utf8Piece> pieces;
  int i = 0;
  while (i < count) {
    // A run starts at a byte that may join one, and holds at least one
    // character of two or more bytes.
    if (!joins_run(cells[i].ch) && cells[i].ch < 0x80) {
      ++i;
      continue;
    }
    Utf8Piece piece;
    piece.first = i + 1;
    int shown = 0;       // columns drawn so far
    int characters = 0;  // characters of two or more bytes
    int j = i;
    while (j < count && cells[j].attr == cells[i].attr) {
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
