// The PC key a terminal's key stands for: the cursor block and function keys
// with their modifiers, and the character keys typed alone, with Alt, or
// reported with modifiers, as the keyboard service delivers them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "termcodes/key_source.h"

namespace voidscan {

// The modifiers of a key.
struct Mods {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

// The modifiers of the xterm parameter m (1 + Shift 1 + Alt 2 + Ctrl 4 +
// Meta 8; Meta counts as Alt).
Mods xterm_mods(int m);

// The keys of the cursor block: plain (Shift gives the same), Ctrl, Alt.
enum class Block { kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel, kCenter };

// Appends the cursor block key `key` with `mods`.
void block_key(Block key, Mods mods, std::vector<PcKey>& keys);

// Appends F`n` (1..12) with `mods`.
void function_key(int n, Mods mods, std::vector<PcKey>& keys);

// A byte below 80h typed without Alt (ESC included).
PcKey char_key(uint8_t byte);

// A byte below 80h typed with Alt; nullopt when the key gives nothing.
std::optional<PcKey> alt_char_key(uint8_t byte);

// A character reported with its modifiers (CSI 27;m;c~ and CSI c;m u).
void modified_char(int code_point, Mods mods, std::vector<PcKey>& keys);

// The cursor block key of a final byte (A B C D H F E); nullopt for others.
std::optional<Block> block_of_final(uint8_t final_byte);

// The cursor block key of CSI n ~; nullopt for other numbers.
std::optional<Block> block_of_tilde(int n);

// F1..F12 of the CSI n ~ family; 0 for other numbers.
int function_of_tilde(int n);

}  // namespace voidscan
