/*
 * Turns a key into the text of a poll; the character byte decides first, and the scan code counts
 * only when that byte is zero.
 */
#include "console/key_poll.h"

#include "dos/pc_keys.h"

namespace voidscan {

namespace {

bool is_reported_extended(uint8_t code) {
  switch (code) {
    case scan::kHome:
    case scan::kEnd:
    case scan::kPgUp:
    case scan::kPgDn:
    case scan::kIns:
    case scan::kDel:
    case scan::kUp:
    case scan::kDown:
    case scan::kLeft:
    case scan::kRight:
    case scan::kCtrlLeft:
    case scan::kCtrlRight:
    case scan::kCtrlHome:
    case scan::kCtrlEnd:
    case scan::kCtrlPgUp:
    case scan::kCtrlPgDn:
    case scan::kCtrlPrtSc:
    case scan::kTab:  // Shift-Tab
    case scan::kCtrl2:
    case scan::kAltMinus:
    case scan::kAltEquals:
      return true;
    default:
      break;
  }
  // The ranges rely on consecutive scan codes: Shift-F1 (54h) to Alt-F10 (71h) is one run of
  // thirty, which takes in Ctrl-F1 to Ctrl-F10.
  return scan::is_letter(code) ||                                 // Alt-letter
         (code >= scan::kAlt1 && code <= scan::kAlt0) ||          // Alt-digit
         (code >= scan::kF1 && code < scan::kF1 + 10) ||          // F1..F10
         (code >= scan::kShiftF1 && code < scan::kAltF1 + 10) ||  // modified F1..F10
         (code >= scan::kF11 && code <= scan::kAltF12);           // F11, F12 in every form
}

}  // namespace

std::string poll_key_text(const PcKey& key) {
  if (key.ch != 0) return std::string(1, static_cast<char>(key.ch));
  // The list form keeps the leading zero byte, at which a C string would end: F1 gives 00h 3Bh,
  // length 2.
  if (is_reported_extended(key.scan)) return std::string{'\0', static_cast<char>(key.scan)};
  return "";
}

}  // namespace voidscan
