/*
 * Queries the kernel for the processors, address space and descriptors this process may use, each
 * with its own answer for failure.
 */
#include "host/processors.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <thread>

namespace voidscan {

unsigned usable_processors() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  // hardware_concurrency may return 0 when it cannot tell, so at least 1 is reported.
  return std::max(1u, std::thread::hardware_concurrency());
}

std::optional<uint64_t> address_space_limit() {
  struct rlimit space;
  if (::getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return space.rlim_cur;
}

uint64_t descriptor_limit() {
  struct rlimit files;
  return ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 0;
}

}  // namespace voidscan
