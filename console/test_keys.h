// A key source for tests: keys queued by the test, in order, and a display
// that counts bells and notes the cursor shape at every wait.
#pragma once

#include <algorithm>
#include <deque>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "dos/pc_keys.h"
#include "termcodes/key_source.h"

namespace voidscan::testing_keys {

inline constexpr PcKey kHome{0, scan::kHome};
inline constexpr PcKey kEnd{0, scan::kEnd};
inline constexpr PcKey kLeft{0, scan::kLeft};
inline constexpr PcKey kRight{0, scan::kRight};
inline constexpr PcKey kIns{0, scan::kIns};
inline constexpr PcKey kDel{0, scan::kDel};
inline constexpr PcKey kUp{0, scan::kUp};
inline constexpr PcKey kF1{0, scan::kF1};
inline constexpr PcKey kShiftF1{0, scan::kShiftF1};
inline constexpr PcKey kAltX{0, 0x2D};
inline constexpr PcKey kCtrlLeft{0, scan::kCtrlLeft};
inline constexpr PcKey kCtrlRight{0, scan::kCtrlRight};
inline constexpr PcKey kCtrlEnd{0, scan::kCtrlEnd};
inline constexpr PcKey kEnter{0x0D, scan::kEnter};
inline constexpr PcKey kEsc{0x1B, scan::kEsc};
inline constexpr PcKey kBackspace{0x08, scan::kBackspace};
inline constexpr PcKey kTab{0x09, scan::kTab};

// The keys that type `text`, one per byte.
inline std::vector<PcKey> typed(std::string_view text) {
  std::vector<PcKey> keys;
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    keys.push_back(PcKey{b, scan::of_char(b)});
  }
  return keys;
}

// Key lists joined in order.
inline std::vector<PcKey> operator+(std::vector<PcKey> a, const std::vector<PcKey>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline std::vector<PcKey> operator+(std::vector<PcKey> a, PcKey b) {
  a.push_back(b);
  return a;
}
inline std::vector<PcKey> operator+(PcKey a, const std::vector<PcKey>& b) {
  return std::vector<PcKey>{a} + b;
}

class TestKeySource : public KeySource {
 public:
  explicit TestKeySource(bool redirected = false) : redirected_(redirected) {}

  void add(const std::vector<PcKey>& keys) { keys_.insert(keys_.end(), keys.begin(), keys.end()); }
  void add(PcKey key) { keys_.push_back(key); }
  size_t waiting() const { return keys_.size(); }
  // Each key is typed only once a wait has begun, never ahead.
  void type_only_at_waits() { only_at_waits_ = true; }
  // The cursor shape of `screen` seen at each wait, in order, once watched.
  void watch(const Console& screen) { screen_ = &screen; }
  const std::vector<CursorShape>& shapes_at_wait() const { return shapes_; }

  // Redirected: the end of the keys is the end of the input. Otherwise an
  // empty poll is just nothing typed yet.
  std::optional<PcKey> poll() override {
    if (keys_.empty() && redirected_) end_ = true;
    if (only_at_waits_) return std::nullopt;
    return take();
  }
  // A test that runs out of keys at a wait ends like exhausted input rather
  // than hanging.
  std::optional<PcKey> wait() override {
    if (screen_ != nullptr) shapes_.push_back(screen_->cursor_shape());
    if (keys_.empty()) end_ = true;
    return take();
  }
  void discard() override { keys_.clear(); }
  // As the terminal's source: a Ctrl-C or Ctrl-Break typed ahead; never for
  // redirected input, whose bytes are answers.
  bool break_waiting() override {
    if (redirected_) return false;
    return std::any_of(keys_.begin(), keys_.end(),
                       [](const PcKey& key) { return key.ch == 0x03 || key == kCtrlBreakKey; });
  }
  bool redirected() const override { return redirected_; }
  bool at_end() const override { return end_; }

 private:
  std::optional<PcKey> take() {
    if (keys_.empty()) return std::nullopt;
    const PcKey key = keys_.front();
    keys_.pop_front();
    return key;
  }

  bool redirected_;
  const Console* screen_ = nullptr;
  bool end_ = false;
  bool only_at_waits_ = false;
  std::deque<PcKey> keys_;
  std::vector<CursorShape> shapes_;
};

class CountingDisplay : public Display {
 public:
  void changed(const ScreenGrid&) override {}
  void flush(const ScreenGrid&) override { ++flushes; }
  void bell() override { ++bells; }
  int bells = 0;
  int flushes = 0;
};

}  // namespace voidscan::testing_keys
