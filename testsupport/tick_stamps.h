// For tests: a directory's stamps taken in the coarse tick its reading
// starts in, as a change made just before the read leaves them.
#pragma once

#include <time.h>

#include "host/reading_stamps.h"

namespace voidscan {

// The change time is the coarse clock's own reading, and the reading's start
// falls in the same tick: the clock is read on both sides of it, and it is
// all taken again where the tick ran out in between.
inline ReadingStamps stamps_in_the_tick_of_the_read(ino_t inode, const timespec& mtime,
                                                    timespec& ctime) {
  for (;;) {
    ::clock_gettime(CLOCK_REALTIME_COARSE, &ctime);
    const ReadingStamps stamps = ReadingStamps::before_reading(inode, mtime, ctime);
    timespec after{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &after);
    if (after.tv_sec == ctime.tv_sec && after.tv_nsec == ctime.tv_nsec) return stamps;
  }
}

}  // namespace voidscan
