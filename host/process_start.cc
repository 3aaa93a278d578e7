/*
 * Adjusts signal dispositions and stack limits for the whole process; threads pick up the default
 * stack size only if they start afterwards.
 */
#include "host/process_start.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

namespace voidscan {

void ignore_broken_pipes() { ::signal(SIGPIPE, SIG_IGN); }

bool stack_limit_allows_a_run() {
  struct rlimit stack;
  if (::getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY ||
      stack.rlim_cur >= kStackNeeded) {
    return true;
  }
  // With a hard limit of 200 KiB the run is refused; with 1 MiB, a soft limit of 128 KiB is raised
  // to 256 KiB and the hard one stays.
  if (stack.rlim_max != RLIM_INFINITY && stack.rlim_max < kStackNeeded) return false;
  stack.rlim_cur = kStackNeeded;
  if (::setrlimit(RLIMIT_STACK, &stack) != 0) return false;
  // Threads get the stack limit's size as found at the start: give them the
  // raised one.
  pthread_attr_t threads;
  if (::pthread_getattr_default_np(&threads) != 0) return false;
  const bool set = ::pthread_attr_setstacksize(&threads, kStackNeeded) == 0 &&
                   ::pthread_setattr_default_np(&threads) == 0;
  ::pthread_attr_destroy(&threads);
  return set;
}

void report_oversized_writes() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace voidscan
