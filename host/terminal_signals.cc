#include "host/terminal_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace voidscan {

namespace {

// Every signal whose default action ends the process. SIGINT ends it too
// where nothing takes it as Ctrl-Break (the keys come from a file or pipe);
// the terminal's key source replaces this handler with its own. SIGPIPE and
// SIGXFSZ are ignored by the program itself, so that the failing write is
// reported; SIGKILL cannot be caught.
constexpr int kFixedFatalSignals[] = {
    SIGTERM, SIGHUP,  SIGQUIT, SIGINT, SIGUSR1,   SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF,
    SIGSYS,  SIGTRAP, SIGPWR,  SIGIO,  SIGSTKFLT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,    SIGABRT};
constexpr size_t kMaxSignals = 96;
constexpr size_t kMaxText = 127;

// Everything the handlers read is set up before they are installed or
// published through g_active_text, so a handler never sees a half-written
// text: the main line fills the text that is not active, then switches.
int g_fd = -1;
termios g_saved{};
termios g_raw{};
volatile sig_atomic_t g_owned = 0;
volatile sig_atomic_t g_hide_cursor = 1;
char g_text[2][kMaxText + 1];
size_t g_text_size[2] = {0, 0};
volatile sig_atomic_t g_active_text = 0;
volatile sig_atomic_t g_window_changed = 0;
volatile sig_atomic_t g_continued = 0;
int g_event_pipe[2] = {-1, -1};
volatile sig_atomic_t g_break_signalled = 0;
volatile sig_atomic_t g_break_wake_fd = -1;
bool g_break_installed = false;
struct sigaction g_old_int;

bool g_installed = false;
int g_fatal[kMaxSignals];
size_t g_fatal_count = 0;
struct sigaction g_old_fatal[kMaxSignals];
bool g_handled[kMaxSignals];
struct sigaction g_old_winch, g_old_tstp, g_old_cont;
bool g_stop_handled = false;

constexpr std::string_view kHideCursor = "\x1b[?25l";

// Enough stack to run the handler after a stack overflow.
alignas(16) char g_alt_stack[64 * 1024];

int index_of(int sig) {
  for (size_t i = 0; i < g_fatal_count; ++i) {
    if (g_fatal[i] == sig) return static_cast<int>(i);
  }
  return -1;
}

void wake_event_pipe() {
  if (g_event_pipe[1] >= 0) {
    const char byte = 0;
    (void)!write(g_event_pipe[1], &byte, 1);
  }
}

// Only async-signal-safe calls from here on: tcsetattr, tcgetpgrp, getpgrp,
// write, sigaction, sigprocmask, raise.
void give_back_terminal() {
  if (g_fd < 0) return;
  tcsetattr(g_fd, TCSANOW, &g_saved);
  const int which = g_active_text;
  (void)!write(g_fd, g_text[which], g_text_size[which]);
}

void on_fatal_signal(int sig) {
  const int saved_errno = errno;
  give_back_terminal();
  // The former action (normally the default: end the process, with a core
  // for the crash signals) takes over. The signal is blocked until this
  // handler returns; a crash then faults again and meets that action.
  const int i = index_of(sig);
  if (i >= 0) {
    sigaction(sig, &g_old_fatal[i], nullptr);
  } else {
    signal(sig, SIG_DFL);
  }
  raise(sig);
  errno = saved_errno;
}

// Raw mode again while the program owns the terminal and holds the
// foreground, and the whole picture drawn anew at the next draw, which the
// key wait makes at once.
void take_terminal_again() {
  if (g_owned && g_fd >= 0 && tcgetpgrp(g_fd) == getpgrp()) {
    tcsetattr(g_fd, TCSADRAIN, &g_raw);
    if (g_hide_cursor) (void)!write(g_fd, kHideCursor.data(), kHideCursor.size());
  }
  g_continued = 1;
  wake_event_pipe();
}

// The terminal goes back to its own mode before the process stops, so the
// shell that takes it over is usable; SIGCONT takes it again.
void on_stop_signal(int sig) {
  const int saved_errno = errno;
  if (g_owned) give_back_terminal();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours;
  sigaction(sig, &stop, &ours);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, sig);
  raise(sig);
  // The stop is blocked while this handler runs: it takes effect here.
  sigprocmask(SIG_UNBLOCK, &just, nullptr);
  // Continued (SIGCONT ran its handler), or never stopped at all (an
  // orphaned process group ignores the stop): this handler stands again and
  // the terminal is taken again either way.
  sigprocmask(SIG_BLOCK, &just, nullptr);
  sigaction(sig, &ours, nullptr);
  take_terminal_again();
  errno = saved_errno;
}

// Back from a stop (ours, or SIGSTOP's).
void on_continue(int) {
  const int saved_errno = errno;
  take_terminal_again();
  errno = saved_errno;
}

void on_window_change(int) {
  const int saved_errno = errno;
  g_window_changed = 1;
  wake_event_pipe();
  errno = saved_errno;
}

void on_break_signal(int) {
  const int saved_errno = errno;
  g_break_signalled = 1;
  const int wake = g_break_wake_fd;
  if (wake >= 0) {
    const char byte = 0;
    (void)!write(wake, &byte, 1);
  }
  errno = saved_errno;
}

void add_fatal(int sig) {
  if (g_fatal_count < kMaxSignals && index_of(sig) < 0) g_fatal[g_fatal_count++] = sig;
}

}  // namespace

void install_terminal_signals(int fd, const termios& saved) {
  if (g_installed) return;
  g_fd = fd;
  g_saved = saved;
  g_raw = saved;
  if (g_event_pipe[0] < 0 && pipe2(g_event_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    g_event_pipe[0] = g_event_pipe[1] = -1;
  }

  stack_t alt{};
  alt.ss_sp = g_alt_stack;
  alt.ss_size = sizeof g_alt_stack;
  sigaltstack(&alt, nullptr);

  g_fatal_count = 0;
  for (int sig : kFixedFatalSignals) add_fatal(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) add_fatal(sig);

  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < g_fatal_count; ++i) {
    g_handled[i] = false;
    if (sigaction(g_fatal[i], nullptr, &g_old_fatal[i]) != 0) continue;
    // A signal ignored by whoever started us (nohup) stays ignored.
    if (g_old_fatal[i].sa_handler == SIG_IGN) continue;
    g_handled[i] = sigaction(g_fatal[i], &action, nullptr) == 0;
  }

  struct sigaction stop {};
  stop.sa_handler = on_stop_signal;
  sigemptyset(&stop.sa_mask);
  g_stop_handled = false;
  if (sigaction(SIGTSTP, nullptr, &g_old_tstp) == 0 && g_old_tstp.sa_handler != SIG_IGN) {
    g_stop_handled = sigaction(SIGTSTP, &stop, nullptr) == 0;
  }

  // A key wait in read() goes on; the poll of a key wait wakes through the
  // event pipe.
  struct sigaction event {};
  event.sa_flags = SA_RESTART;
  sigemptyset(&event.sa_mask);
  event.sa_handler = on_continue;
  sigaction(SIGCONT, &event, &g_old_cont);
  event.sa_handler = on_window_change;
  sigaction(SIGWINCH, &event, &g_old_winch);
  g_installed = true;
}

void remove_terminal_signals() {
  if (!g_installed) return;
  g_owned = 0;
  g_hide_cursor = 1;
  for (size_t i = 0; i < g_fatal_count; ++i) {
    if (g_handled[i]) sigaction(g_fatal[i], &g_old_fatal[i], nullptr);
  }
  if (g_stop_handled) sigaction(SIGTSTP, &g_old_tstp, nullptr);
  sigaction(SIGCONT, &g_old_cont, nullptr);
  sigaction(SIGWINCH, &g_old_winch, nullptr);
  g_installed = false;
  g_fd = -1;
}

void set_terminal_owned(bool owned, const termios* raw) {
  // The handlers read g_raw only while g_owned is set.
  g_owned = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (raw != nullptr) g_raw = *raw;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_owned = owned ? 1 : 0;
}

void set_cursor_hidden_while_owned(bool hidden) { g_hide_cursor = hidden ? 1 : 0; }

void set_signal_restore_text(std::string_view text) {
  const int next = 1 - g_active_text;
  const size_t n = std::min(text.size(), kMaxText);
  std::memcpy(g_text[next], text.data(), n);
  g_text_size[next] = n;
  std::atomic_signal_fence(std::memory_order_release);
  g_active_text = next;
}

void suspend_job() { ::kill(0, SIGTSTP); }

bool take_window_changed() {
  if (g_window_changed == 0) return false;
  g_window_changed = 0;
  return true;
}

bool take_continued() {
  if (g_continued == 0) return false;
  g_continued = 0;
  return true;
}

int terminal_event_fd() { return g_event_pipe[0]; }

void drain_terminal_events() {
  if (g_event_pipe[0] < 0) return;
  char buf[64];
  while (read(g_event_pipe[0], buf, sizeof buf) > 0) {
  }
}

void install_break_signal(int wake_fd) {
  g_break_wake_fd = wake_fd;
  g_break_signalled = 0;
  struct sigaction action {};
  action.sa_handler = on_break_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // other calls go on; poll() still wakes
  struct sigaction old {};
  if (sigaction(SIGINT, &action, &old) != 0) return;
  // Installed twice (a second source while the first still stands): the
  // action found first is the one to put back.
  if (!g_break_installed) g_old_int = old;
  g_break_installed = true;
}

void remove_break_signal() {
  if (g_break_installed) sigaction(SIGINT, &g_old_int, nullptr);
  g_break_installed = false;
  g_break_wake_fd = -1;
}

bool break_signalled() { return g_break_signalled != 0; }

bool take_break_signal() {
  if (g_break_signalled == 0) return false;
  g_break_signalled = 0;
  return true;
}

void clear_break_signal() { g_break_signalled = 0; }

}  // namespace voidscan
