#include "host/progress_line.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "host/coarse_clock.h"

namespace voidscan {

namespace {

// CR to the line's start; ESC [ K clears from there to the end of the row.
constexpr std::string_view kToStartAndClear = "\r\x1b[K";

}  // namespace

std::unique_ptr<ProgressLine> ProgressLine::on_standard_error() {
  if (isatty(2) != 1) return nullptr;
  return std::make_unique<ProgressLine>(2);
}

bool ProgressLine::due() {
  if (stopped_) return false;
  return !drawn_once_ || elapsed_ns(last_, coarse_now()) >= kIntervalNs;
}

void ProgressLine::show(std::string_view text) {
  if (stopped_) return;
  last_ = coarse_now();
  drawn_once_ = true;
  winsize size{};
  size_t room = 79;
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) room = size.ws_col - 1u;
  std::string out(kToStartAndClear);
  out += text.substr(0, room);
  write_all(out);
  shown_ = true;
}

void ProgressLine::erase() {
  if (!shown_) return;
  shown_ = false;
  write_all(kToStartAndClear);
}

void ProgressLine::stop() {
  erase();
  stopped_ = true;
}

void ProgressLine::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A terminal that takes nothing (hung up): the run goes on without it.
    if (n <= 0) {
      stopped_ = true;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace voidscan
