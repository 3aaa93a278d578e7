#include "readahead/read_ahead.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "host/reading_stamps.h"
#include "testsupport/tick_stamps.h"

namespace voidscan {
namespace {

// How many threads ReadAhead::workers_for allows on 16 processors, at most
// 12, in a child process held to `limit` bytes of address space (0: none).
int workers_under_address_limit(rlim_t limit) {
  const pid_t child = ::fork();
  if (child == 0) {
    struct rlimit space;
    ::getrlimit(RLIMIT_AS, &space);
    space.rlim_cur = limit == 0 ? space.rlim_max : limit;
    if (::setrlimit(RLIMIT_AS, &space) != 0) ::_exit(255);
    ::_exit(static_cast<int>(ReadAhead::workers_for(16, 12)));
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Under a limit on the address space (ulimit -v), only as many threads start
// as leave the consumer its room; without one, as many as the processors
// allow.
TEST(ReadAheadWorkersTest, AsManyAsTheAddressSpaceHasRoomFor) {
  struct rlimit space;
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &space), 0);
  if (space.rlim_max != RLIM_INFINITY) GTEST_SKIP() << "the address space is limited already";
  constexpr rlim_t kMiB = rlim_t{1} << 20;
  const struct {
    rlim_t limit;
    int workers;
  } cases[] = {{0, 12},         {4096 * kMiB, 12}, {1024 * kMiB, 9},
               {512 * kMiB, 3}, {300 * kMiB, 0},   {64 * kMiB, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(workers_under_address_limit(c.limit), c.workers) << c.limit / kMiB << " MiB";
  }
}

// Entries read after the coarse clock has passed the directory's stamps
// stand for it while the stamps stay; read in the tick of a stamp, they
// stand for nothing later.
TEST(ReadingStampsTest, StampsRule) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  const timespec old{now.tv_sec - 10, 0};
  const timespec later{now.tv_sec - 5, 0};
  const ReadingStamps settled = ReadingStamps::before_reading(7, old, old);
  EXPECT_TRUE(settled.trusted);
  EXPECT_TRUE(settled.unchanged(7, old, old));
  EXPECT_FALSE(settled.unchanged(8, old, old));
  EXPECT_FALSE(settled.unchanged(7, later, old));
  EXPECT_FALSE(settled.unchanged(7, old, later));
  const ReadingStamps fresh = stamps_in_the_tick_of_the_read(7, old, now);
  EXPECT_FALSE(fresh.trusted);
  EXPECT_FALSE(fresh.unchanged(7, old, now));
}

}  // namespace
}  // namespace voidscan
