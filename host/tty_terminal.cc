#include "host/tty_terminal.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "host/coarse_clock.h"
#include "host/progress_line.h"
#include "host/terminal_signals.h"

namespace voidscan {

namespace {

// The picture lags by at most this much behind a run of changes; printing a
// line costs a clock read, not a frame.
constexpr long kMinIntervalNs = 40L * 1000 * 1000;

constexpr std::string_view kHideCursor = "\x1b[?25l";

}  // namespace

TtyTerminal::TtyTerminal(UniqueFd fd, ScreenRenderer::Charset charset, int keys_fd)
    : fd_(std::move(fd)), keys_fd_(keys_fd), renderer_(charset) {}

TtyTerminal::~TtyTerminal() { restore(); }

const ScreenGrid& TtyTerminal::last_console() const {
  // Until the grid is first shown it has never changed: a blank grid is the
  // same picture.
  static const ScreenGrid kUnchanged;
  return console_ != nullptr ? *console_ : kUnchanged;
}

void TtyTerminal::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A terminal that takes nothing (hung up) cannot be drawn on; the run
    // goes on without a picture.
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void TtyTerminal::query_size() {
  winsize size{};
  if (ioctl(fd_.get(), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    renderer_.resize(size.ws_row, size.ws_col);
  } else {
    renderer_.resize(ScreenGrid::kHeight, ScreenGrid::kWidth);
  }
}

void TtyTerminal::draw(const ScreenGrid& console) {
  console_ = &console;
  if (state_ != State::Owned || picture_held_) return;
  if (take_continued()) {
    // Back from a stop: whatever ran meanwhile may have written over the
    // picture and changed the cursor; everything is drawn anew.
    renderer_.cursor_was_hidden();
    renderer_.clear_and_redraw();
    query_size();
  }
  if (take_window_changed()) query_size();
  last_draw_ = coarse_now();
  const std::string frame = renderer_.frame(console);
  if (frame.empty()) return;
  write_all(frame);
  set_signal_restore_text(
      ScreenRenderer::restore_sequence(renderer_.cursor_row(), renderer_.cursor_column()));
}

void TtyTerminal::changed(const ScreenGrid& console) {
  console_ = &console;
  if (state_ != State::Owned) return;
  if (elapsed_ns(last_draw_, coarse_now()) >= kMinIntervalNs) draw(console);
}

void TtyTerminal::refresh() {
  if (state_ != State::Owned) return;
  drain_terminal_events();
  draw(last_console());
}

void TtyTerminal::flush(const ScreenGrid& console) { draw(console); }

void TtyTerminal::before_key_wait(const ScreenGrid& console) {
  if (picture_held_ && state_ == State::Owned) {
    if (progress_ != nullptr) progress_->stop();
    progress_ = nullptr;
    picture_held_ = false;
    set_cursor_hidden_while_owned(true);
    write_all(kHideCursor);
    renderer_.cursor_was_hidden();
  }
  draw(console);
}

void TtyTerminal::hold_picture(ProgressLine* progress) {
  if (state_ != State::Found) return;
  picture_held_ = true;
  progress_ = progress;
}

void TtyTerminal::bell() {
  if (state_ == State::Owned && !picture_held_) write_all("\a");
}

void TtyTerminal::take_over() {
  if (state_ == State::Owned || state_ == State::Restored) return;
  if (!have_saved_) {
    have_saved_ = tcgetattr(fd_.get(), &saved_) == 0;
    if (have_saved_) install_terminal_signals(fd_.get(), saved_);
  }
  set_raw_mode();
  set_cursor_hidden_while_owned(!picture_held_);
  if (picture_held_) {
    // Nothing to put back at an end but the mode (the cursor and the
    // terminal's contents were never touched), and the progress line, which
    // a signal that ends the process must not leave standing.
    state_ = State::Owned;
    set_signal_restore_text(progress_ != nullptr ? "\r\x1b[K" : "");
    return;
  }
  write_all(kHideCursor);
  renderer_.cursor_was_hidden();
  // Back from another program, whose output may have gone over the picture:
  // every cell is written again, without the flash of a clear. The first
  // take-over keeps the renderer's first frame, which clears.
  if (state_ == State::HandedBack) renderer_.repaint();
  query_size();
  take_window_changed();
  state_ = State::Owned;
  set_signal_restore_text(
      ScreenRenderer::restore_sequence(renderer_.cursor_row(), renderer_.cursor_column()));
}

void TtyTerminal::set_raw_mode() {
  if (!have_saved_) return;
  termios raw = saved_;
  raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
  if (!signal_keys_) raw.c_lflag &= ~ISIG;
  raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSADRAIN, not TCSAFLUSH: keys typed ahead are kept.
  tcsetattr(fd_.get(), TCSADRAIN, &raw);
  set_terminal_owned(true, &raw);
}

void TtyTerminal::keep_signal_keys() {
  signal_keys_ = true;
  if (state_ == State::Owned) set_raw_mode();
}

void TtyTerminal::give_back_mode() {
  set_terminal_owned(false);
  if (have_saved_) tcsetattr(fd_.get(), TCSADRAIN, &saved_);
  if (picture_held_) return;
  write_all(ScreenRenderer::restore_sequence(renderer_.cursor_row(), renderer_.cursor_column()));
}

void TtyTerminal::hand_back() {
  if (state_ != State::Owned) return;
  draw(last_console());
  state_ = State::HandedBack;
  give_back_mode();
}

void TtyTerminal::restore() {
  if (state_ == State::Found || state_ == State::Restored) return;
  if (state_ == State::Owned) draw(last_console());
  state_ = State::Restored;
  give_back_mode();
  remove_terminal_signals();
}

}  // namespace voidscan
