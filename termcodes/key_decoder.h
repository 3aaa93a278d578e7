// Turns the bytes a terminal sends for its keys into PC keys (character code
// and scan code), one byte at a time, so that a caller can read whatever is
// available and decide for itself how long to wait for the rest of a key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "termcodes/key_source.h"

namespace voidscan {

class KeyDecoder {
 public:
  // `utf8`: multi-byte UTF-8 characters are typed as their code page 437
  // byte (dropped when the code page has none); otherwise bytes of 80h and
  // above are keys of their own.
  explicit KeyDecoder(bool utf8 = false) : utf8_(utf8) {}

  // Decodes one byte; the keys it completes are appended to `keys`.
  void feed(uint8_t byte, std::vector<PcKey>& keys);

  // Bytes are held that a following byte could still complete: a lone ESC,
  // a sequence not yet at its final byte, part of a UTF-8 character.
  bool pending() const { return state_ != State::kGround; }

  // Nothing followed in time: a held ESC is the Esc key (ESC [ and ESC O are
  // Alt-[ and Alt-O), an unfinished sequence is dropped.
  void timeout(std::vector<PcKey>& keys);

  // Forgets whatever is held.
  void reset();

 private:
  enum class State {
    kGround,
    kEscape,        // ESC
    kEscapeEscape,  // ESC ESC: Alt-Esc, or Alt with a sequence
    kCsi,           // ESC [ ...
    kSs3,           // ESC O ...
    kLinuxF,        // ESC [ [: the linux console's F1..F5
    kUtf8,          // inside a multi-byte character
  };

  void ground_byte(uint8_t byte, std::vector<PcKey>& keys);
  void finish_csi(uint8_t final_byte, std::vector<PcKey>& keys);
  void finish_ss3(uint8_t final_byte, std::vector<PcKey>& keys);

  bool utf8_;
  State state_ = State::kGround;
  bool alt_ = false;    // an extra ESC came before the sequence
  std::string params_;  // parameter and intermediate bytes of a sequence
  char32_t code_point_ = 0;
  int continuation_bytes_ = 0;  // still expected in kUtf8
};

}  // namespace voidscan
