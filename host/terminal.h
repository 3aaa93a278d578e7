// The controlling terminal: raw mode, the picture of the Console's grid, and
// the hand-over to other programs. Absent when the process has no terminal.
#pragma once

#include <memory>

namespace voidscan {

class Display;
class ProgressLine;

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Opens /dev/tty; without one, standard output when that is a terminal;
  // nullptr when there is neither.
  static std::unique_ptr<Terminal> open();

  // The renderer of the Console's grid on this terminal.
  virtual Display* display() = 0;
  // The descriptor that keys are read from.
  virtual int input_fd() const = 0;

  // Raw mode and a hidden cursor while the program runs; saves what it finds.
  virtual void take_over() = 0;
  // Standard output goes elsewhere: the terminal is left as it is (nothing
  // cleared or drawn, the cursor shown where it stands) while the keys are
  // read in raw mode all the same, until a wait on the user's keys needs
  // the screen (Display::before_key_wait); from then on the picture is drawn
  // as always, and `progress` (when given) is stopped first. Called before
  // take_over().
  virtual void hold_picture(ProgressLine* progress) { (void)progress; }
  // Whether the picture has been drawn (not held back all along).
  virtual bool shows_picture() const { return true; }
  // The keys come from elsewhere (redirected standard input): the terminal's
  // Ctrl-C, Ctrl-\ and Ctrl-Z keep sending their signals, so that a run can
  // still be stopped from its keyboard.
  virtual void keep_signal_keys() {}
  // Before another program runs: the picture drawn, the terminal's own mode,
  // the cursor shown at the Console cursor. take_over() takes it back.
  virtual void hand_back() = 0;
  // Draws now what a resize or a continue from a stop asks to be drawn
  // again, and any change the rate limit held back. Called by a key wait
  // that the event woke, and around a stop that Ctrl-Z asks for.
  virtual void refresh() {}
  // At the end: the picture drawn, mode and cursor restored, the terminal
  // cursor at the Console cursor. Safe to call more than once.
  virtual void restore() = 0;
};

}  // namespace voidscan
