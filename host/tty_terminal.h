// The terminal of a run on /dev/tty: raw mode while the program runs, the
// grid drawn by a ScreenRenderer at a bounded rate, and the terminal left as
// it was found at every end.
#pragma once

#include <termios.h>
#include <time.h>

#include <string_view>

#include "host/terminal.h"
#include "host/unique_fd.h"
#include "termcodes/screen_grid.h"
#include "termcodes/screen_renderer.h"

namespace voidscan {

class TtyTerminal : public Terminal, public Display {
 public:
  // `fd` is the open terminal; `charset` how glyphs are written to it;
  // `keys_fd` where keys are read from (-1: `fd`).
  TtyTerminal(UniqueFd fd, ScreenRenderer::Charset charset, int keys_fd = -1);
  // Restores the terminal if that has not happened yet.
  ~TtyTerminal() override;

  Display* display() override { return this; }
  int input_fd() const override { return keys_fd_ >= 0 ? keys_fd_ : fd_.get(); }
  void take_over() override;
  void hold_picture(ProgressLine* progress) override;
  bool shows_picture() const override { return !picture_held_; }
  void keep_signal_keys() override;
  void hand_back() override;
  void restore() override;
  void refresh() override;

  // Draws when the last picture is at least kMinInterval old.
  void changed(const ScreenGrid& console) override;
  void flush(const ScreenGrid& console) override;
  void before_key_wait(const ScreenGrid& console) override;
  // Rings at once.
  void bell() override;

 private:
  enum class State { Found, Owned, HandedBack, Restored };

  void draw(const ScreenGrid& console);
  void write_all(std::string_view bytes);
  void query_size();
  void give_back_mode();
  void set_raw_mode();
  const ScreenGrid& last_console() const;

  UniqueFd fd_;
  int keys_fd_;
  ScreenRenderer renderer_;
  State state_ = State::Found;
  // The mode found at the first take-over: what every end puts back.
  termios saved_{};
  bool have_saved_ = false;
  bool signal_keys_ = false;
  // Nothing is drawn and the cursor is left alone until a key wait.
  bool picture_held_ = false;
  ProgressLine* progress_ = nullptr;
  timespec last_draw_{};
  const ScreenGrid* console_ = nullptr;
};

}  // namespace voidscan
