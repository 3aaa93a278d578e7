#include "platform/terminal_signals.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace voidscan {

namespace {

// SIGINT ends the process too where nothing takes it as Ctrl-Break (the
// keys come from a file or pipe); the terminal's key source replaces this
// handler with its own.
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV,
                                 SIGBUS,  SIGFPE, SIGILL,  SIGABRT};
constexpr size_t kMaxText = 127;

// Everything the handlers read is set up before they are installed or
// published through g_active_text, so a handler never sees a half-written
// text: the main line fills the text that is not active, then switches.
int g_fd = -1;
termios g_saved{};
char g_text[2][kMaxText + 1];
size_t g_text_size[2] = {0, 0};
volatile sig_atomic_t g_active_text = 0;
volatile sig_atomic_t g_window_changed = 0;

bool g_installed = false;
struct sigaction g_old_fatal[sizeof kFatalSignals / sizeof kFatalSignals[0]];
bool g_handled[sizeof kFatalSignals / sizeof kFatalSignals[0]];
struct sigaction g_old_winch;

// Enough stack to run the handler after a stack overflow.
alignas(16) char g_alt_stack[64 * 1024];

int index_of(int sig) {
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (kFatalSignals[i] == sig) return static_cast<int>(i);
  }
  return -1;
}

// Only async-signal-safe calls: tcsetattr, write, sigaction, raise.
void on_fatal_signal(int sig) {
  const int saved_errno = errno;
  if (g_fd >= 0) {
    tcsetattr(g_fd, TCSANOW, &g_saved);
    const int which = g_active_text;
    (void)!write(g_fd, g_text[which], g_text_size[which]);
  }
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

void on_window_change(int) { g_window_changed = 1; }

}  // namespace

void install_terminal_signals(int fd, const termios& saved) {
  if (g_installed) return;
  g_fd = fd;
  g_saved = saved;

  stack_t alt{};
  alt.ss_sp = g_alt_stack;
  alt.ss_size = sizeof g_alt_stack;
  sigaltstack(&alt, nullptr);

  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    g_handled[i] = false;
    if (sigaction(kFatalSignals[i], nullptr, &g_old_fatal[i]) != 0) continue;
    // A signal ignored by whoever started us (nohup) stays ignored.
    if (g_old_fatal[i].sa_handler == SIG_IGN) continue;
    g_handled[i] = sigaction(kFatalSignals[i], &action, nullptr) == 0;
  }

  struct sigaction winch {};
  winch.sa_handler = on_window_change;
  // A key wait in read() goes on; the new size is taken at the next draw.
  winch.sa_flags = SA_RESTART;
  sigemptyset(&winch.sa_mask);
  sigaction(SIGWINCH, &winch, &g_old_winch);
  g_installed = true;
}

void remove_terminal_signals() {
  if (!g_installed) return;
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (g_handled[i]) sigaction(kFatalSignals[i], &g_old_fatal[i], nullptr);
  }
  sigaction(SIGWINCH, &g_old_winch, nullptr);
  g_installed = false;
  g_fd = -1;
}

void set_signal_restore_text(std::string_view text) {
  const int next = 1 - g_active_text;
  const size_t n = std::min(text.size(), kMaxText);
  std::memcpy(g_text[next], text.data(), n);
  g_text_size[next] = n;
  std::atomic_signal_fence(std::memory_order_release);
  g_active_text = next;
}

bool take_window_changed() {
  if (g_window_changed == 0) return false;
  g_window_changed = 0;
  return true;
}

}  // namespace voidscan
