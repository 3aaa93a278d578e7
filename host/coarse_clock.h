// The coarse monotonic clock that rate-limits drawing on a terminal: a read
// costs next to nothing, and a few milliseconds of error do not matter there.
#pragma once

#include <time.h>

namespace voidscan {

inline timespec coarse_now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return t;
}

// Nanoseconds from `from` to `to`.
inline long elapsed_ns(const timespec& from, const timespec& to) {
  return (to.tv_sec - from.tv_sec) * 1000L * 1000 * 1000 + (to.tv_nsec - from.tv_nsec);
}

}  // namespace voidscan
