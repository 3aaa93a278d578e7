/*
 * Translates recognised terminal keys into character and scan code pairs, using constant tables
 * and arithmetic and keeping nothing between calls. For a sequence, its final byte or number is
 * first looked up as a cursor block or function key and its parameter decoded into modifiers; the
 * two results then select a scan code. Character keys go through one mapping without Alt and
 * another with it, and characters reported with modifiers are reduced to those two wherever a
 * control byte can express them. Functions that take the key list append at most one key to it.
 */
#include "termcodes/key_mapping.h"

#include "dos/cp437_input.h"
#include "dos/pc_keys.h"

namespace voidscan {

namespace {

constexpr uint8_t kEscByte = 0x1B;

struct BlockScans {
  uint8_t plain, ctrl, alt;
};

// Indexed by the numeric value of Block, so the rows must stay in the order of that enum. A code
// of 0 makes block_key append nothing.
constexpr BlockScans kBlockScans[] = {
    {scan::kUp, scan::kCtrlUp, scan::kAltUp},
    {scan::kDown, scan::kCtrlDown, scan::kAltDown},
    {scan::kLeft, scan::kCtrlLeft, scan::kAltLeft},
    {scan::kRight, scan::kCtrlRight, scan::kAltRight},
    {scan::kHome, scan::kCtrlHome, scan::kAltHome},
    {scan::kEnd, scan::kCtrlEnd, scan::kAltEnd},
    {scan::kPgUp, scan::kCtrlPgUp, scan::kAltPgUp},
    {scan::kPgDn, scan::kCtrlPgDn, scan::kAltPgDn},
    {scan::kIns, scan::kCtrlIns, scan::kAltIns},
    {scan::kDel, scan::kCtrlDel, scan::kAltDel},
    {scan::kCenter, scan::kCtrlCenter, 0},  // Alt-keypad 5 gives no key
};

}  // namespace

Mods xterm_mods(int m) {
  Mods mods;
  if (m < 2) return mods;
  // The parameter is one more than the bit mask: 5 gives 4, Ctrl alone, and 7 gives 6, Alt with
  // Ctrl.
  const int bits = m - 1;
  mods.shift = (bits & 1) != 0;
  mods.alt = (bits & (2 | 8)) != 0;
  mods.ctrl = (bits & 4) != 0;
  return mods;
}

// The keyboard service checks Alt before Ctrl before Shift.
void block_key(Block key, Mods mods, std::vector<PcKey>& keys) {
  const BlockScans& s = kBlockScans[static_cast<int>(key)];
  const uint8_t code = mods.alt ? s.alt : mods.ctrl ? s.ctrl : s.plain;
  if (code != 0) keys.push_back(PcKey{0, code});
}

// n is not checked here, so the 0 that function_of_tilde returns for an unknown number must be
// filtered out before the call.
void function_key(int n, Mods mods, std::vector<PcKey>& keys) {
  uint8_t code;
  if (n <= 10) {
    const uint8_t base = mods.alt     ? scan::kAltF1
                         : mods.ctrl  ? scan::kCtrlF1
                         : mods.shift ? scan::kShiftF1
                                      : scan::kF1;
    // Codes within a group are consecutive: Ctrl-F10 is 5Eh + 9 = 67h. F11 and F12 lie outside
    // these runs and need bases of their own.
    code = static_cast<uint8_t>(base + n - 1);
  } else {
    const uint8_t base = mods.alt     ? scan::kAltF11
                         : mods.ctrl  ? scan::kCtrlF11
                         : mods.shift ? scan::kShiftF11
                                      : scan::kF11;
    code = static_cast<uint8_t>(base + n - 11);
  }
  keys.push_back(PcKey{0, code});
}

// A byte below 80h typed without Alt (ESC is handled by the decoder).
PcKey char_key(uint8_t byte) {
  switch (byte) {
    case 0x00:
      return PcKey{0, scan::kCtrl2};
    case 0x08:
    case 0x7F:  // terminals send DEL for Backspace
      return PcKey{0x08, scan::kBackspace};
    case 0x09:
      return PcKey{0x09, scan::kTab};
    case 0x0A:
      return PcKey{0x0A, scan::of_char('j')};
    case 0x0D:
      return PcKey{0x0D, scan::kEnter};
    case kEscByte:
      return PcKey{kEscByte, scan::kEsc};
    case 0x1C:
      return PcKey{0x1C, scan::of_char('\\')};
    case 0x1D:
      return PcKey{0x1D, scan::of_char(']')};
    case 0x1E:
      return PcKey{0x1E, scan::of_char('6')};
    case 0x1F:
      return PcKey{0x1F, scan::of_char('-')};
    default:
      break;
  }
  if (byte < 0x20) return PcKey{byte, scan::of_char(static_cast<uint8_t>('a' + byte - 1))};
  return PcKey{byte, scan::of_char(byte)};
}

// A byte below 80h typed with Alt; nullopt when the key gives nothing.
std::optional<PcKey> alt_char_key(uint8_t byte) {
  switch (byte) {
    case 0x08:
    case 0x7F:
      return PcKey{0, scan::kBackspace};
    case 0x09:
      return PcKey{0, scan::kAltTab};
    case 0x0D:
      return PcKey{0, scan::kEnter};
    case kEscByte:
      return PcKey{0, scan::kEsc};
    case ' ':
      return PcKey{' ', scan::kSpace};
    default:
      break;
  }
  // Alt with Ctrl and a letter: Alt wins.
  if (byte >= 0x01 && byte <= 0x1A) byte = static_cast<uint8_t>('a' + byte - 1);
  // The digit row starts at scan code 02h, so '1' becomes 78h and '0', at 0Bh, becomes 81h.
  const uint8_t code = scan::of_char(byte);
  if (code == 0) return std::nullopt;
  // The digit row: Alt-1..Alt-0, Alt-minus, Alt-equals have codes of their own.
  if (code >= 0x02 && code <= 0x0D)
    return PcKey{0, static_cast<uint8_t>(scan::kAlt1 + code - 0x02)};
  return PcKey{0, code};
}

// A character reported with its modifiers (CSI 27;m;c~ and CSI c;m u).
void modified_char(int code_point, Mods mods, std::vector<PcKey>& keys) {
  // Tested before the narrowing below, which would otherwise turn 161h into 61h, an 'a'.
  if (code_point < 0 || code_point >= 0x80) return;
  const auto c = static_cast<uint8_t>(code_point);
  // Returns even when alt_char_key yields nothing, so an Alt combination never falls back to the
  // plain character.
  if (mods.alt) {
    if (auto key = alt_char_key(c)) keys.push_back(*key);
    return;
  }
  if (mods.ctrl) {
    if (c == 0x09) {
      keys.push_back(PcKey{0, scan::kCtrlTab});
    } else if (c == '2' || c == '@') {
      keys.push_back(PcKey{0, scan::kCtrl2});
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      // Masking maps both cases to one control byte: 'a' (61h) and 'A' (41h) give 01h. Ctrl-H,
      // Ctrl-I and Ctrl-M therefore come out as Backspace, Tab and Enter.
      keys.push_back(char_key(c & 0x1F));
    } else if (c == '\\' || c == ']' || c == '[') {
      keys.push_back(char_key(c & 0x1F));
    } else if (c == '6' || c == '^') {
      // Masking fails for the digit: '6' (36h) would give 16h, which is Ctrl-V. Likewise '-' below
      // would give 0Dh, Enter.
      keys.push_back(char_key(0x1E));
    } else if (c == '-' || c == '_') {
      keys.push_back(char_key(0x1F));
    } else if (c == 0x0D) {
      // Character 0Ah with the scan code of Enter keeps this distinct from Ctrl-J, which has the
      // same character.
      keys.push_back(PcKey{0x0A, scan::kEnter});
    } else if (c == 0x08 || c == 0x7F) {
      keys.push_back(PcKey{0x7F, scan::kBackspace});
    } else {
      keys.push_back(char_key(c));
    }
    return;
  }
  if (mods.shift && c == 0x09) {
    keys.push_back(PcKey{0, scan::kTab});
    return;
  }
  keys.push_back(char_key(c));
}

std::optional<Block> block_of_final(uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
      return Block::kUp;
    case 'B':
      return Block::kDown;
    case 'C':
      return Block::kRight;
    case 'D':
      return Block::kLeft;
    case 'H':
      return Block::kHome;
    case 'F':
      return Block::kEnd;
    case 'E':
      return Block::kCenter;
    default:
      return std::nullopt;
  }
}

// Shares its number range with function_of_tilde without overlap, so the two can be tried in
// either order.
std::optional<Block> block_of_tilde(int n) {
  switch (n) {
    case 1:
    case 7:
      return Block::kHome;
    case 2:
      return Block::kIns;
    case 3:
      return Block::kDel;
    case 4:
    case 8:
      return Block::kEnd;
    case 5:
      return Block::kPgUp;
    case 6:
      return Block::kPgDn;
    default:
      return std::nullopt;
  }
}

// F1..F12 of the CSI n ~ family; 0 for other numbers.
int function_of_tilde(int n) {
  // The numbering skips 16 and 22, hence the growing offset: 15 is F5, 17 is F6, 21 is F10 and 23
  // is F11.
  if (n >= 11 && n <= 15) return n - 10;
  if (n >= 17 && n <= 21) return n - 11;
  if (n == 23 || n == 24) return n - 12;
  return 0;
}

}  // namespace voidscan
