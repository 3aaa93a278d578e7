// Scan codes of the PC keyboard as the keyboard service reports them, and the
// scan code of the key that types each printable ASCII byte.
#pragma once

#include <cstdint>
#include <string_view>

namespace voidscan::scan {

inline constexpr uint8_t kEsc = 0x01;
inline constexpr uint8_t kCtrl2 = 0x03;  // Ctrl-2 delivers character 0
inline constexpr uint8_t kBackspace = 0x0E;
inline constexpr uint8_t kTab = 0x0F;  // also Shift-Tab, with character 0
inline constexpr uint8_t kEnter = 0x1C;
inline constexpr uint8_t kSpace = 0x39;
inline constexpr uint8_t kF1 = 0x3B;  // F1..F10 are 3Bh..44h
inline constexpr uint8_t kHome = 0x47;
inline constexpr uint8_t kUp = 0x48;
inline constexpr uint8_t kPgUp = 0x49;
inline constexpr uint8_t kLeft = 0x4B;
inline constexpr uint8_t kCenter = 0x4C;  // keypad 5 with Num Lock off
inline constexpr uint8_t kRight = 0x4D;
inline constexpr uint8_t kEnd = 0x4F;
inline constexpr uint8_t kDown = 0x50;
inline constexpr uint8_t kPgDn = 0x51;
inline constexpr uint8_t kIns = 0x52;
inline constexpr uint8_t kDel = 0x53;
inline constexpr uint8_t kShiftF1 = 0x54;  // Shift-F1..F10 are 54h..5Dh
inline constexpr uint8_t kCtrlF1 = 0x5E;   // Ctrl-F1..F10 are 5Eh..67h
inline constexpr uint8_t kAltF1 = 0x68;    // Alt-F1..F10 are 68h..71h
inline constexpr uint8_t kCtrlPrtSc = 0x72;
inline constexpr uint8_t kCtrlLeft = 0x73;
inline constexpr uint8_t kCtrlRight = 0x74;
inline constexpr uint8_t kCtrlEnd = 0x75;
inline constexpr uint8_t kCtrlPgDn = 0x76;
inline constexpr uint8_t kCtrlHome = 0x77;
inline constexpr uint8_t kAlt1 = 0x78;  // Alt-1..Alt-9, Alt-0 are 78h..81h
inline constexpr uint8_t kAlt0 = 0x81;
inline constexpr uint8_t kAltMinus = 0x82;
inline constexpr uint8_t kAltEquals = 0x83;
inline constexpr uint8_t kCtrlPgUp = 0x84;
inline constexpr uint8_t kF11 = 0x85;
inline constexpr uint8_t kF12 = 0x86;
inline constexpr uint8_t kShiftF11 = 0x87;
inline constexpr uint8_t kShiftF12 = 0x88;
inline constexpr uint8_t kCtrlF11 = 0x89;
inline constexpr uint8_t kCtrlF12 = 0x8A;
inline constexpr uint8_t kAltF11 = 0x8B;
inline constexpr uint8_t kAltF12 = 0x8C;
inline constexpr uint8_t kCtrlUp = 0x8D;
inline constexpr uint8_t kCtrlCenter = 0x8F;
inline constexpr uint8_t kCtrlDown = 0x91;
inline constexpr uint8_t kCtrlIns = 0x92;
inline constexpr uint8_t kCtrlDel = 0x93;
inline constexpr uint8_t kCtrlTab = 0x94;
inline constexpr uint8_t kAltHome = 0x97;
inline constexpr uint8_t kAltUp = 0x98;
inline constexpr uint8_t kAltPgUp = 0x99;
inline constexpr uint8_t kAltLeft = 0x9B;
inline constexpr uint8_t kAltRight = 0x9D;
inline constexpr uint8_t kAltEnd = 0x9F;
inline constexpr uint8_t kAltDown = 0xA0;
inline constexpr uint8_t kAltPgDn = 0xA1;
inline constexpr uint8_t kAltIns = 0xA2;
inline constexpr uint8_t kAltDel = 0xA3;
inline constexpr uint8_t kAltTab = 0xA5;

// The scan code of the key that types `byte` (20h..7Eh) on a US keyboard,
// with or without Shift; 0 for any other byte.
constexpr uint8_t of_char(uint8_t byte) {
  struct Row {
    std::string_view plain;
    std::string_view shifted;
    uint8_t first_scan;
  };
  constexpr Row kRows[] = {
      {"1234567890-=", "!@#$%^&*()_+", 0x02},
      {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
      {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
      {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
  };
  if (byte == ' ') return kSpace;
  for (const Row& row : kRows) {
    for (size_t i = 0; i < row.plain.size(); ++i) {
      if (static_cast<uint8_t>(row.plain[i]) == byte ||
          static_cast<uint8_t>(row.shifted[i]) == byte) {
        return static_cast<uint8_t>(row.first_scan + i);
      }
    }
  }
  return 0;
}

// Letters A..Z: scan codes 10h..19h, 1Eh..26h, 2Ch..32h.
constexpr bool is_letter(uint8_t scan_code) {
  return (scan_code >= 0x10 && scan_code <= 0x19) || (scan_code >= 0x1E && scan_code <= 0x26) ||
         (scan_code >= 0x2C && scan_code <= 0x32);
}

}  // namespace voidscan::scan
