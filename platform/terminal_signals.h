// The signals that matter while the program holds the terminal: fatal ones,
// which must not leave it in raw mode with a hidden cursor, and window-size
// changes.
#pragma once

#include <termios.h>

#include <string_view>

namespace voidscan {

// Installs handlers for SIGTERM, SIGHUP, SIGQUIT and the crash signals
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) that put `saved` back on `fd`,
// write the restore text there and let the signal take its former course;
// signals found ignored stay ignored. SIGWINCH only raises a flag.
void install_terminal_signals(int fd, const termios& saved);

// Puts back the actions found by install_terminal_signals.
void remove_terminal_signals();

// The bytes a fatal-signal handler writes (cursor shown, default shape);
// texts longer than 127 bytes are cut. Safe while a handler may run.
void set_signal_restore_text(std::string_view text);

// True once for every run of window-size changes since the last call.
bool take_window_changed();

}  // namespace voidscan
