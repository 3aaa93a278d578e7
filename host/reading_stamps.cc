/*
 * Records a directory's stamps with a verdict on whether they can prove it unchanged, and later
 * compares them with fresh ones.
 */
#include "host/reading_stamps.h"

#include <time.h>

namespace voidscan {

namespace {

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

ReadingStamps ReadingStamps::before_reading(ino_t inode, const timespec& mtime,
                                            const timespec& ctime) {
  timespec start{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &start);
  // Strictly earlier: a stamp equal to the start, say both 10.004 s, leaves trusted false, and
  // unchanged() then answers false even for identical stamps.
  return ReadingStamps{inode, mtime, ctime, before(mtime, start) && before(ctime, start)};
}

bool ReadingStamps::unchanged(ino_t now_inode, const timespec& now_mtime,
                              const timespec& now_ctime) const {
  return trusted && inode == now_inode && same_time(mtime, now_mtime) &&
         same_time(ctime, now_ctime);
}

}  // namespace voidscan
