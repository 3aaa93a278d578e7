/*
 * Asks the C library for the codeset of the environment's locale, and falls back to judging the
 * variables' text when that locale cannot be loaded.
 */
#include "host/locale_charset.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <initializer_list>

#include "termcodes/character_columns.h"

namespace voidscan {

bool locale_is_utf8() {
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale != static_cast<locale_t>(0)) {
    // Judged before freelocale, which may invalidate the returned string.
    const bool utf8 = names_utf8(nl_langinfo_l(CODESET, locale));
    freelocale(locale);
    return utf8;
  }
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return names_utf8(value);
  }
  return false;
}

}  // namespace voidscan
