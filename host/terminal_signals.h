// The signals that matter while the program holds the terminal: those whose
// default action ends the process, which must not leave it in raw mode with
// a hidden cursor; the stop and continue signals, which hand the terminal
// back and take it again; window-size changes; and SIGINT, which stands for
// Ctrl-Break while keys are read from the terminal.
//
// This is the program's one process-wide state. A signal handler gets no
// argument, so what it needs (the terminal's descriptor and saved mode, the
// restore text, the flags it raises and the pipe that wakes a key wait) must
// sit where it can reach it; everything else of a run is an object the run
// owns and passes down. Only the terminal of the run and its key source set
// it, each for as long as it exists.
#pragma once

#include <termios.h>

#include <string_view>

namespace voidscan {

// Installs handlers for every signal whose default action ends the process
// (SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM,
// SIGPROF, SIGSYS, SIGTRAP, SIGPWR, SIGIO, SIGSTKFLT, the real-time signals
// and the crash signals SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) that put
// `saved` back on `fd`, write the restore text there and let the signal take
// its former course; signals found ignored stay ignored. SIGTSTP puts
// `saved` back before the process stops; SIGCONT puts the raw mode given to
// set_terminal_owned back while the program owns the terminal and asks for
// a whole redraw. SIGWINCH asks for a redraw at the new size.
void install_terminal_signals(int fd, const termios& saved);

// Puts back the actions found by install_terminal_signals.
void remove_terminal_signals();

// Whether the program owns the terminal now (raw mode `raw`, cursor hidden)
// or has handed it back; what SIGCONT restores.
void set_terminal_owned(bool owned, const termios* raw = nullptr);

// Whether taking the terminal again after a continue hides the cursor: not
// while the program leaves the terminal's contents alone.
void set_cursor_hidden_while_owned(bool hidden);

// The bytes a fatal-signal handler writes (cursor shown, default shape);
// texts longer than 127 bytes are cut. Safe while a handler may run.
void set_signal_restore_text(std::string_view text);

// Stops the job as the terminal's own suspend key does: SIGTSTP to the
// process group, which the program's own handler takes before this returns
// (its other threads block every signal), so the terminal is handed back
// first and taken again once the job goes on. Returns at once where the
// stop is ignored (an orphaned process group, SIGTSTP ignored).
void suspend_job();

// True once for every run of window-size changes since the last call.
bool take_window_changed();
// True once after the process was continued from a stop.
bool take_continued();

// A descriptor that turns readable when the picture needs drawing again (a
// resize, a continue), for a key wait to poll beside the terminal; -1 when
// none could be made. drain_terminal_events() empties it.
int terminal_event_fd();
void drain_terminal_events();

// SIGINT as Ctrl-Break: the handler notes the signal and writes a byte to
// `wake_fd` (-1: none), so that a poll on the other end wakes; the key
// itself is queued by the main line. remove_break_signal() puts the action
// found back.
void install_break_signal(int wake_fd);
void remove_break_signal();
// Whether a SIGINT came since the last take or clear, without taking it.
bool break_signalled();
// True once for every run of SIGINTs since the last call.
bool take_break_signal();
void clear_break_signal();

}  // namespace voidscan
