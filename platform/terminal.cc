#include "platform/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/tty_terminal.h"
#include "platform/unique_fd.h"

namespace voidscan {

namespace {

Terminal* g_terminal = nullptr;

bool names_utf8(std::string_view name) {
  for (std::string_view form : {"utf-8", "utf8"}) {
    for (size_t i = 0; i + form.size() <= name.size(); ++i) {
      if (strncasecmp(name.data() + i, form.data(), form.size()) == 0) return true;
    }
  }
  return false;
}

// The character set of the user's locale, read without changing the
// program's own locale (which stays "C" for its byte-wise rules).
ScreenRenderer::Charset locale_charset() {
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale != static_cast<locale_t>(0)) {
    const bool utf8 = names_utf8(nl_langinfo_l(CODESET, locale));
    freelocale(locale);
    return utf8 ? ScreenRenderer::Charset::Utf8 : ScreenRenderer::Charset::Ascii;
  }
  // A locale that is named but not installed: go by its name, as the
  // terminal emulator does.
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      return names_utf8(value) ? ScreenRenderer::Charset::Utf8 : ScreenRenderer::Charset::Ascii;
    }
  }
  return ScreenRenderer::Charset::Ascii;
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

Terminal* active_terminal() { return g_terminal; }
void set_active_terminal(Terminal* terminal) { g_terminal = terminal; }

}  // namespace voidscan
