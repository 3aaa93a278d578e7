#include "console/line_editor.h"

#include <algorithm>

#include "console/screen.h"
#include "dos/pc_keys.h"

namespace voidscan {

namespace {

constexpr int kBottomRow = Console::kHeight - 1;  // the last row that scrolls

// Puts the Console cursor on the cell of byte `index`, scrolling the text
// viewport when the line has grown past its bottom row, as printed text does.
void place(Console& screen, EditLine& line, size_t index) {
  const int offset = line.origin_column - 1 + static_cast<int>(index);
  int row = line.origin_row + offset / Console::kWidth;
  while (row > kBottomRow) {
    screen.move_cursor(kBottomRow, 1);
    screen.line_end();
    --line.origin_row;
    --row;
  }
  screen.move_cursor(row, offset % Console::kWidth + 1);
}

// Draws bytes `from` onwards, blanks up to `old_length`, then places the
// cursor at the insertion point.
void redraw(Console& screen, EditLine& line, size_t from, size_t old_length) {
  const size_t end = std::max(line.text.size(), old_length);
  for (size_t i = from; i < end; ++i) {
    place(screen, line, i);
    // Control bytes go into the grid as they are: the code page has a symbol
    // for each of them.
    screen.put_byte(i < line.text.size() ? static_cast<uint8_t>(line.text[i]) : ' ');
  }
  place(screen, line, line.point);
}

bool type_byte(Console& screen, EditLine& line, uint8_t byte) {
  const size_t old_length = line.text.size();
  const size_t at = line.point;
  if (!line.insert && at < old_length) {
    line.text[at] = static_cast<char>(byte);
  } else {
    if (old_length >= kMaxEditLength) {
      screen.bell();
      return false;
    }
    line.text.insert(at, 1, static_cast<char>(byte));
  }
  ++line.point;
  redraw(screen, line, at, old_length);
  return true;
}

void erase(Console& screen, EditLine& line, size_t from, size_t count) {
  const size_t old_length = line.text.size();
  line.text.erase(from, count);
  redraw(screen, line, from, old_length);
}

void move_to(Console& screen, EditLine& line, size_t point) {
  line.point = point;
  place(screen, line, point);
}

bool is_word_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

size_t previous_word(const EditLine& line) {
  size_t p = line.point;
  while (p > 0 && !is_word_byte(line.text[p - 1])) --p;
  while (p > 0 && is_word_byte(line.text[p - 1])) --p;
  return p;
}

size_t next_word(const EditLine& line) {
  size_t p = line.point;
  while (p < line.text.size() && is_word_byte(line.text[p])) ++p;
  while (p < line.text.size() && !is_word_byte(line.text[p])) ++p;
  return p;
}

enum class Action {
  kType,
  kEnter,
  kBreak,
  kBackspace,
  kDelete,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kWordLeft,
  kWordRight,
  kToggleInsert,
  kTab,
  kEraseLine,
  kEraseToEnd,
  kRefuse,  // the bell, nothing else
  kNothing,
};

Action action_of_byte(uint8_t ch) {
  switch (ch) {
    case 0x0D:
    case 0x0A:  // LF: the Enter of redirected lines and of a terminal in its own mode
      return Action::kEnter;
    case 0x03:
      return Action::kBreak;
    case 0x08:
      return Action::kBackspace;
    case 0x1D:  // Ctrl-]
      return Action::kLeft;
    case 0x1C:  // Ctrl-backslash
      return Action::kRight;
    case 0x0B:  // Ctrl-K
      return Action::kHome;
    case 0x0E:  // Ctrl-N
      return Action::kEnd;
    case 0x02:  // Ctrl-B
      return Action::kWordLeft;
    case 0x06:  // Ctrl-F
      return Action::kWordRight;
    case 0x12:  // Ctrl-R
      return Action::kToggleInsert;
    case 0x09:
      return Action::kTab;
    case 0x1B:
    case 0x15:  // Ctrl-U
      return Action::kEraseLine;
    case 0x05:  // Ctrl-E
      return Action::kEraseToEnd;
    case 0x07:  // Ctrl-G
    case 0x0C:  // Ctrl-L
    case 0x1E:  // Ctrl-^
    case 0x1F:  // Ctrl-_
      return Action::kRefuse;
    case 0x14:  // Ctrl-T: the function-key line is never used
      return Action::kNothing;
    default:
      return Action::kType;  // printable, and Ctrl with A D O P Q S V W X Y Z
  }
}

Action action_of_extended(uint8_t code) {
  switch (code) {
    case 0x00:  // Ctrl-Break
      return Action::kBreak;
    case scan::kHome:
      return Action::kHome;
    case scan::kEnd:
      return Action::kEnd;
    case scan::kLeft:
      return Action::kLeft;
    case scan::kRight:
      return Action::kRight;
    case scan::kCtrlLeft:
      return Action::kWordLeft;
    case scan::kCtrlRight:
      return Action::kWordRight;
    case scan::kIns:
      return Action::kToggleInsert;
    case scan::kDel:
      return Action::kDelete;
    case scan::kCtrlEnd:
      return Action::kEraseToEnd;
    case scan::kUp:
    case scan::kDown:
    case scan::kPgUp:
    case scan::kPgDn:
    case scan::kCtrlHome:
    case scan::kCtrlPgUp:
    case scan::kCtrlPgDn:
    case scan::kCtrlPrtSc:
    case scan::kCtrl2:
    case scan::kTab:  // Shift-Tab
    case scan::kAltMinus:
    case scan::kAltEquals:
      return Action::kRefuse;
    default:
      break;
  }
  if (scan::is_letter(code)) return Action::kRefuse;                       // Alt-letter
  if (code >= scan::kAlt1 && code <= scan::kAlt0) return Action::kRefuse;  // Alt-digit
  if (code >= scan::kShiftF1 && code <= scan::kAltF1 + 9) return Action::kRefuse;
  if (code >= scan::kShiftF11 && code <= scan::kAltF12) return Action::kRefuse;
  return Action::kNothing;  // F1..F12 and every key that a key poll ignores
}

bool switches_insert_off(Action action) {
  switch (action) {
    case Action::kEnter:
    case Action::kLeft:
    case Action::kRight:
    case Action::kHome:
    case Action::kEnd:
    case Action::kWordLeft:
    case Action::kWordRight:
    case Action::kEraseLine:
    case Action::kEraseToEnd:
      return true;
    default:
      return false;
  }
}

}  // namespace

EditLine start_edit_line(Console& screen) {
  EditLine line;
  line.origin_row = screen.row();
  line.origin_column = screen.column();
  // After a prompt that ended in the last column the line begins on the row
  // below, which may mean a scroll before the first key.
  place(screen, line, 0);
  return line;
}

void cursor_to_end(Console& screen, EditLine& line) { place(screen, line, line.text.size()); }

EditOutcome apply_key(Console& screen, EditLine& line, const PcKey& key) {
  const Action action = key.ch != 0 ? action_of_byte(key.ch) : action_of_extended(key.scan);
  if (switches_insert_off(action)) line.insert = false;
  switch (action) {
    case Action::kType:
      type_byte(screen, line, key.ch);
      break;
    case Action::kEnter:
      return EditOutcome::kEnter;
    case Action::kBreak:
      return EditOutcome::kBreak;
    case Action::kBackspace:
      if (line.point > 0) {
        --line.point;
        erase(screen, line, line.point, 1);
      } else if (!line.text.empty()) {
        erase(screen, line, 0, 1);
      }
      break;
    case Action::kDelete:
      if (line.point < line.text.size()) erase(screen, line, line.point, 1);
      break;
    case Action::kLeft:
      if (line.point > 0) move_to(screen, line, line.point - 1);
      break;
    case Action::kRight:
      if (line.point < line.text.size())
        move_to(screen, line, line.point + 1);
      else
        type_byte(screen, line, ' ');
      break;
    case Action::kHome:
      move_to(screen, line, 0);
      break;
    case Action::kEnd:
      move_to(screen, line, line.text.size());
      break;
    case Action::kWordLeft:
      move_to(screen, line, previous_word(line));
      break;
    case Action::kWordRight:
      move_to(screen, line, next_word(line));
      break;
    case Action::kToggleInsert:
      line.insert = !line.insert;
      break;
    case Action::kTab:
      do {
        if (!type_byte(screen, line, ' ')) break;
      } while (line.point % 8 != 0);
      break;
    case Action::kEraseLine:
      line.point = 0;
      erase(screen, line, 0, line.text.size());
      break;
    case Action::kEraseToEnd:
      erase(screen, line, line.point, line.text.size() - line.point);
      break;
    case Action::kRefuse:
      screen.bell();
      break;
    case Action::kNothing:
      break;
  }
  return EditOutcome::kContinue;
}

}  // namespace voidscan
