// PC keys as the keyboard service delivers them (character code and scan
// code), and the sources they come from.
#pragma once

#include <cstdint>
#include <optional>

namespace voidscan {

struct PcKey {
  uint8_t ch = 0;    // character code; 0 for an extended key
  uint8_t scan = 0;  // PC keyboard scan code
  friend bool operator==(const PcKey&, const PcKey&) = default;
};

// Ctrl-Break (SIGINT on the host) arrives as the key 0000h.
inline constexpr PcKey kCtrlBreakKey{0, 0};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // The next waiting key, without waiting. Redirected input: the next byte
  // (nullopt at its end, and at_end() turns true).
  virtual std::optional<PcKey> poll() = 0;
  // Waits for the next key. nullopt only at the end of redirected input.
  virtual std::optional<PcKey> wait() = 0;
  // Drops everything typed ahead (a no-op for redirected input).
  virtual void discard() = 0;
  // Bytes from a file or pipe rather than keys from the terminal.
  virtual bool redirected() const = 0;
  virtual bool at_end() const = 0;
  // Whether a Ctrl-C or Ctrl-Break has been typed ahead, looked for without
  // waiting and without taking any key; cheap enough to ask between every two
  // directories of a pass. Redirected input: never (its bytes are answers).
  virtual bool break_waiting() { return false; }
};

}  // namespace voidscan
