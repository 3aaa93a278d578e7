// The key sources of a run: keys decoded from the terminal, or bytes of
// redirected standard input.
#pragma once

#include <functional>
#include <memory>

#include "termcodes/key_source.h"

namespace voidscan {

class Terminal;

// Standard input the terminal: keys from `terminal`; else bytes of handle 0.
std::unique_ptr<KeySource> make_key_source(Terminal* terminal);

// What Ctrl-Z typed at the terminal does; suspend_job() for a run, a
// stand-in for tests.
using SuspendAction = std::function<void()>;

// Keys decoded from the bytes of `fd` (a terminal in raw mode), with SIGINT
// taken as Ctrl-Break while the source exists. `utf8`: see KeyDecoder.
// `terminal` (when given) is drawn again when a resize or a continue from a
// stop wakes a wait. Ctrl-Z (1Ah) is no key: where the source reads it, the
// picture is drawn as it stands and `suspend` is called, before any key
// typed after it is decoded; nullptr: suspend_job().
std::unique_ptr<KeySource> make_terminal_key_source(int fd, bool utf8, Terminal* terminal = nullptr,
                                                    SuspendAction suspend = nullptr);

// Every byte of `fd` is one key with that character code, to the end of data.
std::unique_ptr<KeySource> make_byte_key_source(int fd);

}  // namespace voidscan
