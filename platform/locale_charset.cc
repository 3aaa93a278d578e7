/*
 * Goes by the codeset of the locale the environment selects, loaded as a separate object, or by
 * the variables' spelling when it cannot be loaded.
 */
#include "platform/locale_charset.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cstdlib>
#include <string_view>

namespace voidscan {

namespace {

bool names_utf8(std::string_view name) {
  for (std::string_view form : {"utf-8", "utf8"}) {
    // Adding on the left avoids unsigned wrap-around for names shorter than the form.
    for (size_t i = 0; i + form.size() <= name.size(); ++i) {
      if (strncasecmp(name.data() + i, form.data(), form.size()) == 0) return true;
    }
  }
  return false;
}

}  // namespace

bool locale_is_utf8() {
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale != static_cast<locale_t>(0)) {
    const bool utf8 = names_utf8(nl_langinfo_l(CODESET, locale));
    freelocale(locale);
    return utf8;
  }
  // The first variable with a value decides alone, even against UTF-8.
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return names_utf8(value);
  }
  return false;
}

}  // namespace voidscan
