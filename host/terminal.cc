#include "host/terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "host/locale_charset.h"
#include "host/tty_terminal.h"
#include "host/unique_fd.h"

namespace voidscan {

namespace {

ScreenRenderer::Charset locale_charset() {
  return locale_is_utf8() ? ScreenRenderer::Charset::Utf8 : ScreenRenderer::Charset::Ascii;
}

}  // namespace

std::unique_ptr<Terminal> Terminal::open() {
  UniqueFd fd(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (fd.valid() && isatty(fd.get()) == 1) {
    return std::make_unique<TtyTerminal>(std::move(fd), locale_charset());
  }
  // No controlling terminal (a new session, a service): the picture goes to
  // standard output when that is a terminal, and the keys come from standard
  // input when that is one.
  UniqueFd out(::fcntl(1, F_DUPFD_CLOEXEC, 3));
  if (!out.valid() || isatty(out.get()) != 1) return nullptr;
  const int keys = isatty(0) == 1 ? 0 : out.get();
  return std::make_unique<TtyTerminal>(std::move(out), locale_charset(), keys);
}

}  // namespace voidscan
