#include "host/key_sources.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "dos/pc_keys.h"
#include "host/locale_charset.h"
#include "host/terminal.h"
#include "host/terminal_signals.h"
#include "termcodes/key_decoder.h"

namespace voidscan {

namespace {

using Clock = std::chrono::steady_clock;

// A terminal sends the bytes of one key in one write, so a gap this long
// after an ESC means the Esc key itself was pressed.
constexpr auto kEscapeTimeout = std::chrono::milliseconds(50);

// How often a pass looks at the terminal for a Ctrl-C: quick enough to
// feel immediate, rare enough to cost nothing between directories.
constexpr auto kBreakLookInterval = std::chrono::milliseconds(20);

// Ctrl-Z: with the terminal in raw mode it arrives as this byte rather than
// as the terminal's SIGTSTP.
constexpr uint8_t kSuspendChar = 0x1A;

void drain(int fd) {
  char buf[64];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

class TerminalKeySource : public KeySource {
 public:
  TerminalKeySource(int fd, bool utf8, Terminal* terminal, SuspendAction on_suspend)
      : fd_(fd), decoder_(utf8), terminal_(terminal), suspend_(std::move(on_suspend)) {
    if (!suspend_) suspend_ = suspend_job;
    int wake[2];
    if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
      wake_read_ = wake[0];
      wake_write_ = wake[1];
    }
    // SIGINT stands for Ctrl-Break: the handler only notes it and wakes the
    // poll through the pipe; the key is queued by the main line.
    install_break_signal(wake_write_);
  }

  ~TerminalKeySource() override {
    remove_break_signal();
    if (wake_write_ >= 0) ::close(wake_write_);
    if (wake_read_ >= 0) ::close(wake_read_);
  }

  std::optional<PcKey> poll() override {
    pump(0);
    return take();
  }

  std::optional<PcKey> wait() override {
    for (;;) {
      if (!queue_.empty()) return take();
      if (gone_) return std::nullopt;
      int timeout_ms = -1;
      if (decoder_.pending()) {
        const auto left = kEscapeTimeout - (Clock::now() - last_byte_);
        timeout_ms = static_cast<int>(
            std::max<long long>(1, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
      }
      pump(timeout_ms);
    }
  }

  void discard() override {
    // A Ctrl-Z already typed still stops the job; the keys around it go.
    pump(0);
    queue_.clear();
    decoder_.reset();
    ::tcflush(fd_, TCIFLUSH);
    // Whatever was already read into the driver's queue but not flushed (a
    // pipe in place of the terminal) goes as well; bounded against a key held
    // down.
    for (int i = 0; i < 64 && !gone_; ++i) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) break;
      char buf[256];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) gone_ = true;
      if (n <= 0) break;
    }
    if (wake_read_ >= 0) drain(wake_read_);
    clear_break_signal();
  }

  bool redirected() const override { return false; }
  // The terminal is gone (hung up) and nothing is left.
  bool at_end() const override { return gone_ && queue_.empty(); }

  bool break_waiting() override {
    if (!break_signalled()) {
      const Clock::time_point now = Clock::now();
      if (now - last_break_look_ < kBreakLookInterval) return false;
      last_break_look_ = now;
    }
    // What has arrived joins the type-ahead, where the next prompt finds it.
    pump(0);
    return std::any_of(queue_.begin(), queue_.end(),
                       [](const PcKey& key) { return key.ch == 0x03 || key == kCtrlBreakKey; });
  }

 private:
  std::optional<PcKey> take() {
    if (queue_.empty()) return std::nullopt;
    const PcKey key = queue_.front();
    queue_.pop_front();
    return key;
  }

  // One poll of at most `timeout_ms`, then everything that it found.
  void pump(int timeout_ms) {
    // A resize or a continue from a stop wakes the wait too, so that the
    // picture is drawn again at once.
    pollfd fds[3] = {{fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}, {terminal_event_fd(), POLLIN, 0}};
    const int ready = gone_ ? 0 : ::poll(fds, 3, timeout_ms);
    if (ready > 0 && (fds[2].revents & POLLIN) != 0) {
      drain_terminal_events();
      if (terminal_ != nullptr) terminal_->refresh();
    }
    std::vector<PcKey> keys;
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      uint8_t buf[256];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n > 0) {
        for (ssize_t i = 0; i < n; ++i) decoder_.feed(buf[i], keys);
        last_byte_ = Clock::now();
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        gone_ = true;
      }
    }
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) drain(wake_read_);
    if (take_break_signal()) {
      // A held ESC was typed before the break came.
      if (decoder_.pending()) decoder_.timeout(keys);
      keys.push_back(kCtrlBreakKey);
    }
    if (decoder_.pending() && (gone_ || Clock::now() - last_byte_ >= kEscapeTimeout)) {
      decoder_.timeout(keys);
    }
    for (const PcKey& key : keys) {
      if (key.ch == kSuspendChar) {
        suspend();
      } else {
        queue_.push_back(key);
      }
    }
  }

  // The terminal's suspend key, seen where the keys are read: in a key wait,
  // at the question, or at a point between two directories of a pass. The
  // keys typed before it stay queued ahead of those typed after it. The
  // picture is drawn first, so that the one left on the terminal while the
  // job is stopped is the run as it stands; it is drawn whole again once the
  // job goes on.
  void suspend() {
    if (terminal_ != nullptr) terminal_->refresh();
    suspend_();
    if (terminal_ != nullptr) terminal_->refresh();
  }

  int fd_;
  int wake_read_ = -1;
  int wake_write_ = -1;
  KeyDecoder decoder_;
  Terminal* terminal_;       // drawn again when a resize or a continue wakes a wait
  SuspendAction suspend_;    // what Ctrl-Z does
  std::deque<PcKey> queue_;  // decoded keys typed ahead, oldest first
  Clock::time_point last_byte_ = Clock::now();
  Clock::time_point last_break_look_{};
  bool gone_ = false;  // end of file or a read error: the terminal hung up
};

class ByteKeySource : public KeySource {
 public:
  explicit ByteKeySource(int fd) : fd_(fd) {}

  std::optional<PcKey> poll() override { return next(); }
  std::optional<PcKey> wait() override { return next(); }
  void discard() override {}
  bool redirected() const override { return true; }
  bool at_end() const override { return end_; }

 private:
  std::optional<PcKey> next() {
    if (pos_ == len_ && !end_) {
      ssize_t n;
      do {
        n = ::read(fd_, buf_, sizeof buf_);
      } while (n < 0 && errno == EINTR);
      pos_ = 0;
      len_ = n > 0 ? static_cast<size_t>(n) : 0;
      if (n <= 0) end_ = true;
    }
    if (end_) return std::nullopt;
    const uint8_t byte = buf_[pos_++];
    // Character 0 with no scan code would be Ctrl-Break; a NUL byte is the
    // key that delivers character 0 from the keyboard, Ctrl-2.
    if (byte == 0x00) return PcKey{0, scan::kCtrl2};
    return PcKey{byte, 0};
  }

  int fd_;
  uint8_t buf_[4096];
  size_t pos_ = 0;
  size_t len_ = 0;
  bool end_ = false;
};

}  // namespace

std::unique_ptr<KeySource> make_terminal_key_source(int fd, bool utf8, Terminal* terminal,
                                                    SuspendAction suspend) {
  return std::make_unique<TerminalKeySource>(fd, utf8, terminal, std::move(suspend));
}

std::unique_ptr<KeySource> make_byte_key_source(int fd) {
  return std::make_unique<ByteKeySource>(fd);
}

std::unique_ptr<KeySource> make_key_source(Terminal* terminal) {
  if (::isatty(0) != 1) return make_byte_key_source(0);
  return make_terminal_key_source(terminal != nullptr ? terminal->input_fd() : 0, locale_is_utf8(),
                                  terminal);
}

}  // namespace voidscan
