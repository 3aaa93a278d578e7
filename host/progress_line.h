// A one-line progress on a terminal that does not show the screen (standard
// error, while standard output goes to a file): drawn over itself with CR,
// at a bounded rate, and erased at the end.
#pragma once

#include <time.h>

#include <memory>
#include <string_view>

namespace voidscan {

class ProgressLine {
 public:
  // A progress line on standard error when that is a terminal; nullptr
  // otherwise.
  static std::unique_ptr<ProgressLine> on_standard_error();

  explicit ProgressLine(int fd) : fd_(fd) {}
  ~ProgressLine() { erase(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Whether a new text would be drawn now: the last one is at least
  // kInterval old (or none was drawn yet), and the line is not stopped.
  // Cheap enough to ask between every two directories.
  bool due();
  // Draws `text` in place of the last one, cut to the terminal's width less
  // one column, so that it never wraps.
  void show(std::string_view text);
  // Takes the text off the terminal; the cursor goes back to where the line
  // began. Nothing when nothing is shown.
  void erase();
  // Erases and draws nothing more (the terminal shows the screen from now
  // on, or the run has ended).
  void stop();

  // How far apart two texts are drawn: a few times a second.
  static constexpr long kIntervalNs = 250L * 1000 * 1000;

 private:
  void write_all(std::string_view bytes);

  int fd_;
  bool shown_ = false;
  bool stopped_ = false;
  bool drawn_once_ = false;
  timespec last_{};
};

}  // namespace voidscan
