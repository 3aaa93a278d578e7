/*
 * Runs locale_is_utf8 over combinations of the three locale variables, covering both the codeset
 * lookup and the fallback to names. The variables belong to the whole process, so a guard object
 * saves them first and restores them when the test ends.
 */
#include "host/locale_charset.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace voidscan {
namespace {

// Sets the locale variables for one case and puts the old values back.
class LocaleVariables {
 public:
  LocaleVariables() {
    for (int i = 0; i < 3; ++i) {
      const char* value = ::getenv(kNames[i]);
      // Copied, because a later setenv may invalidate getenv's pointer. A variable that was unset
      // stays an empty optional, so the destructor unsets it again rather than setting it to "".
      if (value != nullptr) saved_[i] = value;
    }
  }
  ~LocaleVariables() {
    for (int i = 0; i < 3; ++i) {
      if (saved_[i]) {
        ::setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(kNames[i]);
      }
    }
  }
  // nullptr unsets a variable while "" sets it empty; the last case depends on that difference.
  void set(const char* lc_all, const char* lc_ctype, const char* lang) {
    const char* values[3] = {lc_all, lc_ctype, lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i] != nullptr) {
        ::setenv(kNames[i], values[i], 1);
      } else {
        ::unsetenv(kNames[i]);
      }
    }
  }

 private:
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::optional<std::string> saved_[3];
};

TEST(LocaleCharsetTest, InstalledLocalesByTheirCodesetOthersByTheirName) {
  struct Case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    bool utf8;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false},
      {"C", nullptr, nullptr, false},
      {"POSIX", nullptr, "C.UTF-8", false},  // LC_ALL decides over LANG
      {nullptr, "C", "C.UTF-8", false},      // and LC_CTYPE does
      {nullptr, nullptr, "C.UTF-8", true},
      {nullptr, nullptr, "C.utf8", true},
      {nullptr, nullptr, "xx_YY.UTF-8", true},  // not installed: by its name
      {nullptr, nullptr, "xx_YY.ISO-8859-1", false},
      {"", nullptr, "xx_YY.utf8", true},  // an empty variable says nothing
  };
  // Declared outside the loop, so the user's values return only after the last case.
  LocaleVariables variables;
  for (const Case& c : cases) {
    variables.set(c.lc_all, c.lc_ctype, c.lang);
    EXPECT_EQ(locale_is_utf8(), c.utf8)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace voidscan
