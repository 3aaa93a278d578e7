// The edit line of Keyboard::input_line: its state, and what each key does to it and
// to its picture on the Console, one key at a time.
#pragma once

#include <cstddef>
#include <string>

#include "termcodes/key_source.h"

namespace voidscan {

class Console;

inline constexpr size_t kMaxEditLength = 255;

struct EditLine {
  std::string text;       // the bytes typed so far, at most kMaxEditLength
  size_t point = 0;       // the insertion point, 0..text.size()
  bool insert = false;    // insert mode; overwrite mode when false
  int origin_row = 1;     // the Console cell of the line's first byte; the
  int origin_column = 1;  // column may be 81, meaning column 1 of the next row
};

enum class EditOutcome { kContinue, kEnter, kBreak };

// An empty line in overwrite mode, starting at the Console cursor.
EditLine start_edit_line(Console& screen);

// Applies one key: changes the line, draws the changed part again (blanks
// over what was removed), sounds the bell for a refused key, and leaves the
// Console cursor at the insertion point. Enter and a break leave the line as
// it is.
EditOutcome apply_key(Console& screen, EditLine& line, const PcKey& key);

// Puts the Console cursor after the last typed byte, where a break is shown.
void cursor_to_end(Console& screen, EditLine& line);

}  // namespace voidscan
