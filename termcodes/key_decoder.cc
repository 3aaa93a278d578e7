// Sequences understood (ESC is 1Bh, CSI is ESC [, SS3 is ESC O; m is the
// xterm modifier parameter, 1 + Shift 1 + Alt 2 + Ctrl 4 + Meta 8):
//   CSI A B C D / SS3 A B C D      Up Down Right Left (CSI 1;m X with modifiers)
//   CSI H F / SS3 H F / CSI E      Home End, keypad centre
//   CSI 1~ 7~ / CSI 4~ 8~          Home / End (vt220, rxvt)
//   CSI 2~ 3~ 5~ 6~                Ins Del PgUp PgDn (CSI n;m ~ with modifiers)
//   SS3 P Q R S / CSI 1;m P..S     F1..F4
//   CSI 11~..15~ 17~..21~ 23~ 24~  F1..F12
//   CSI [ A..E                     F1..F5 of the linux console
//   CSI n^ n$ n@, CSI a..d, SS3 a..d   rxvt's Ctrl, Shift, Ctrl-Shift forms
//   CSI Z                          Shift-Tab
//   CSI 27;m;c~ / CSI c;m u        a character key with modifiers
//   SS3 j..y M X                   keypad in application mode
//   ESC key                        Alt with that key; ESC ESC [ ... Alt with a sequence
// Any other sequence is read to its final byte and dropped.
#include "termcodes/key_decoder.h"

#include <optional>

#include "dos/cp437_input.h"
#include "dos/pc_keys.h"
#include "termcodes/key_mapping.h"

namespace voidscan {

namespace {

constexpr uint8_t kEscByte = 0x1B;
constexpr size_t kMaxParams = 32;

// Splits "1;5" into numbers; nullopt for anything but digits and ';'.
std::optional<std::vector<int>> numbers(const std::string& params) {
  std::vector<int> out(1, -1);
  for (char c : params) {
    if (c == ';') {
      out.push_back(-1);
    } else if (c >= '0' && c <= '9') {
      int& n = out.back();
      if (n < 0) n = 0;
      if (n < 100000) n = n * 10 + (c - '0');
    } else {
      return std::nullopt;
    }
  }
  return out;
}

int at(const std::vector<int>& v, size_t i, int fallback) {
  return (i < v.size() && v[i] >= 0) ? v[i] : fallback;
}

}  // namespace

void KeyDecoder::reset() {
  state_ = State::kGround;
  alt_ = false;
  params_.clear();
  continuation_bytes_ = 0;
}

void KeyDecoder::ground_byte(uint8_t byte, std::vector<PcKey>& keys) {
  if (byte == kEscByte) {
    state_ = State::kEscape;
    alt_ = false;
    return;
  }
  if (byte < 0x80) {
    keys.push_back(char_key(byte));
    return;
  }
  if (!utf8_) {
    keys.push_back(PcKey{byte, 0});
    return;
  }
  if (byte >= 0xC2 && byte <= 0xDF) {
    code_point_ = byte & 0x1F;
    continuation_bytes_ = 1;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    code_point_ = byte & 0x0F;
    continuation_bytes_ = 2;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    code_point_ = byte & 0x07;
    continuation_bytes_ = 3;
  } else {
    return;  // a stray continuation byte or an invalid lead byte
  }
  state_ = State::kUtf8;
}

void KeyDecoder::feed(uint8_t byte, std::vector<PcKey>& keys) {
  switch (state_) {
    case State::kGround:
      ground_byte(byte, keys);
      return;

    case State::kEscape:
      if (byte == '[') {
        state_ = State::kCsi;
        params_.clear();
      } else if (byte == 'O') {
        state_ = State::kSs3;
        params_.clear();
      } else if (byte == kEscByte) {
        state_ = State::kEscapeEscape;
      } else if (byte < 0x80) {
        state_ = State::kGround;
        if (auto key = alt_char_key(byte)) keys.push_back(*key);
      } else {
        // Alt is not applied beyond ASCII: the Esc key, then the character.
        state_ = State::kGround;
        keys.push_back(char_key(kEscByte));
        ground_byte(byte, keys);
      }
      return;

    case State::kEscapeEscape:
      if (byte == '[' || byte == 'O') {
        state_ = byte == '[' ? State::kCsi : State::kSs3;
        alt_ = true;
        params_.clear();
        return;
      }
      keys.push_back(PcKey{0, scan::kEsc});  // Alt-Esc
      state_ = State::kGround;
      ground_byte(byte, keys);
      return;

    case State::kCsi:
    case State::kSs3:
      if (state_ == State::kCsi && byte == '[' && params_.empty()) {
        state_ = State::kLinuxF;
        return;
      }
      // rxvt ends its Shift forms with '$', an intermediate byte elsewhere.
      if (state_ == State::kCsi && byte == '$' && !params_.empty() &&
          params_.find_first_not_of("0123456789;") == std::string::npos) {
        state_ = State::kGround;
        finish_csi(byte, keys);
        alt_ = false;
        return;
      }
      if (byte >= 0x20 && byte <= 0x3F) {
        // Parameter and intermediate bytes; an overlong sequence keeps being
        // read to its end, but can then be nothing known.
        if (params_.size() < kMaxParams)
          params_ += static_cast<char>(byte);
        else
          params_[0] = '?';
        return;
      }
      if (byte >= 0x40 && byte <= 0x7E) {
        const bool csi = state_ == State::kCsi;
        state_ = State::kGround;
        if (csi)
          finish_csi(byte, keys);
        else
          finish_ss3(byte, keys);
        alt_ = false;
        return;
      }
      // A control byte or a byte of 80h and above cuts the sequence short:
      // what came so far is dropped and the byte stands for itself.
      reset();
      ground_byte(byte, keys);
      return;

    case State::kLinuxF:
      if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::kGround;
        if (byte >= 'A' && byte <= 'E')
          function_key(byte - 'A' + 1, Mods{false, alt_, false}, keys);
        alt_ = false;
        return;
      }
      reset();
      ground_byte(byte, keys);
      return;

    case State::kUtf8:
      if ((byte & 0xC0) != 0x80) {
        reset();
        ground_byte(byte, keys);
        return;
      }
      code_point_ = (code_point_ << 6) | (byte & 0x3F);
      if (--continuation_bytes_ == 0) {
        state_ = State::kGround;
        // Only the upper half of the code page comes from here; ASCII is a
        // single byte, and an overlong form of it is not a character.
        if (code_point_ >= 0x80) {
          if (auto b = cp437_byte_of(code_point_)) keys.push_back(PcKey{*b, 0});
        }
      }
      return;
  }
}

void KeyDecoder::timeout(std::vector<PcKey>& keys) {
  switch (state_) {
    case State::kEscape:
      keys.push_back(char_key(kEscByte));
      break;
    case State::kEscapeEscape:
      keys.push_back(PcKey{0, scan::kEsc});
      break;
    case State::kCsi:
    case State::kSs3:
      // ESC [ and ESC O with nothing after them were Alt-[ and Alt-O.
      if (params_.empty()) {
        if (alt_) keys.push_back(char_key(kEscByte));
        keys.push_back(PcKey{0, state_ == State::kCsi ? scan::of_char('[') : scan::of_char('o')});
      }
      break;
    default:
      break;
  }
  reset();
}

void KeyDecoder::finish_csi(uint8_t final_byte, std::vector<PcKey>& keys) {
  const std::optional<std::vector<int>> p = numbers(params_);
  if (!p) return;  // private or intermediate bytes: nothing a key sends
  Mods mods = xterm_mods(at(*p, 1, 1));
  mods.alt = mods.alt || alt_;

  if (auto block = block_of_final(final_byte)) {
    block_key(*block, mods, keys);
    return;
  }
  switch (final_byte) {
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      function_key(final_byte - 'P' + 1, mods, keys);
      return;
    case 'Z':  // Shift-Tab
      keys.push_back(PcKey{0, mods.alt ? scan::kAltTab : mods.ctrl ? scan::kCtrlTab : scan::kTab});
      return;
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt's Shift-arrows
      block_key(*block_of_final(static_cast<uint8_t>(final_byte - 'a' + 'A')), mods, keys);
      return;
    case 'u':
      modified_char(at(*p, 0, -1), mods, keys);
      return;
    case '~':
    case '^':
    case '$':
    case '@': {
      if (final_byte == '^' || final_byte == '@') mods.ctrl = true;
      if (final_byte == '$' || final_byte == '@') mods.shift = true;
      const int n = at(*p, 0, -1);
      if (n == 27 && final_byte == '~') {
        modified_char(at(*p, 2, -1), mods, keys);
      } else if (auto block = block_of_tilde(n)) {
        block_key(*block, mods, keys);
      } else if (int f = function_of_tilde(n)) {
        function_key(f, mods, keys);
      }
      return;
    }
    default:
      return;
  }
}

void KeyDecoder::finish_ss3(uint8_t final_byte, std::vector<PcKey>& keys) {
  // SS3 carries a modifier as its only parameter (ESC O 5 C) or as the
  // second (ESC O 1;5 P).
  const std::optional<std::vector<int>> p = numbers(params_);
  if (!p) return;
  Mods mods = xterm_mods(p->size() > 1 ? at(*p, 1, 1) : at(*p, 0, 1));
  mods.alt = mods.alt || alt_;

  if (auto block = block_of_final(final_byte)) {
    block_key(*block, mods, keys);
    return;
  }
  if (final_byte >= 'P' && final_byte <= 'S') {
    function_key(final_byte - 'P' + 1, mods, keys);
    return;
  }
  if (final_byte >= 'a' && final_byte <= 'd') {  // rxvt's Ctrl-arrows
    mods.ctrl = true;
    block_key(*block_of_final(static_cast<uint8_t>(final_byte - 'a' + 'A')), mods, keys);
    return;
  }
  // The keypad in application mode types its characters.
  uint8_t typed = 0;
  if (final_byte == 'M')
    typed = 0x0D;
  else if (final_byte == 'X')
    typed = '=';
  else if (final_byte >= 'j' && final_byte <= 'y')
    typed = static_cast<uint8_t>("*+,-./0123456789"[final_byte - 'j']);
  if (typed == 0) return;
  if (mods.alt) {
    if (auto key = alt_char_key(typed)) keys.push_back(*key);
  } else {
    keys.push_back(char_key(typed));
  }
}

}  // namespace voidscan
