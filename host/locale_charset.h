// Whether the user's locale speaks UTF-8: the screen is drawn in it and
// typed text arrives in it, so both ask this one question.
#pragma once

namespace voidscan {

// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG), read
// without changing the program's own locale, which stays "C" for its
// byte-wise rules. A locale that is named but not installed is taken by its
// name, as the terminal emulator takes it.
bool locale_is_utf8();

}  // namespace voidscan
