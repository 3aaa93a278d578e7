// Whether the user's locale speaks UTF-8: the screen is drawn in it and
// typed text arrives in it, so both ask this one question.
#pragma once

namespace voidscan {

// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG), read
// without changing the program's own locale, which stays "C" for its
// byte-wise rules. A locale that is named but not installed is taken by its
// name, as the terminal emulator takes it.
bool locale_is_utf8();

// The columns a UTF-8 terminal gives the character `c`: 1, or 2 for a wide
// one (CJK, most emoji), 0 for one that joins the character before it (a
// combining accent, a joiner), -1 for one that is never drawn as a character
// here: a control, an unassigned code point, a direction control (which a
// terminal could use to reorder what follows). The C library's table of a
// UTF-8 locale, asked on the calling thread only, so the program's own
// locale stays "C"; a small table of our own where no such locale exists.
int character_columns(char32_t c);

}  // namespace voidscan
