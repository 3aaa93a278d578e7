#include "termcodes/character_columns.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cstdlib>
#include <cwchar>
#include <initializer_list>
#include <string_view>

namespace voidscan {

namespace {

// A UTF-8 character-type locale: the user's when it is one, else one that
// is commonly installed; none when there is no such locale at all.
locale_t utf8_ctype() {
  static const locale_t locale = [] {
    for (const char* name : {"", "C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      const locale_t candidate = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
      if (candidate == static_cast<locale_t>(0)) continue;
      if (names_utf8(nl_langinfo_l(CODESET, candidate))) return candidate;
      freelocale(candidate);
    }
    return static_cast<locale_t>(0);
  }();
  return locale;
}

struct Range {
  char32_t first;
  char32_t last;
};

bool in(char32_t c, std::initializer_list<Range> ranges) {
  for (const Range& r : ranges) {
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

// Without a UTF-8 locale: the blocks of wide and of joining characters that
// names hold most, every other printable character one column.
int table_columns(char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  if (in(c, {{0x0300, 0x036F},
             {0x0483, 0x0489},
             {0x0591, 0x05BD},
             {0x0610, 0x061A},
             {0x064B, 0x065F},
             {0x200B, 0x200D},
             {0x20D0, 0x20FF},
             {0xFE00, 0xFE0F},
             {0xFE20, 0xFE2F}}))
    return 0;
  if (in(c, {{0x1100, 0x115F},
             {0x2E80, 0x303E},
             {0x3041, 0x33FF},
             {0x3400, 0x4DBF},
             {0x4E00, 0x9FFF},
             {0xA000, 0xA4CF},
             {0xAC00, 0xD7A3},
             {0xF900, 0xFAFF},
             {0xFE30, 0xFE4F},
             {0xFF00, 0xFF60},
             {0xFFE0, 0xFFE6},
             {0x1F300, 0x1F64F},
             {0x1F900, 0x1F9FF},
             {0x20000, 0x2FFFD},
             {0x30000, 0x3FFFD}}))
    return 2;
  return 1;
}

}  // namespace

bool names_utf8(std::string_view name) {
  for (std::string_view form : {"utf-8", "utf8"}) {
    for (size_t i = 0; i + form.size() <= name.size(); ++i) {
      if (strncasecmp(name.data() + i, form.data(), form.size()) == 0) return true;
    }
  }
  return false;
}

int character_columns(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return -1;
  // Direction marks, embeddings, overrides and isolates.
  if (c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
      (c >= 0x2066 && c <= 0x2069))
    return -1;
  const locale_t utf8 = utf8_ctype();
  if (utf8 == static_cast<locale_t>(0)) return table_columns(c);
  const locale_t previous = uselocale(utf8);
  const int columns = wcwidth(static_cast<wchar_t>(c));
  uselocale(previous);
  return columns;
}

}  // namespace voidscan
