#include "readahead/read_ahead.h"

#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

#include "host/processors.h"

namespace voidscan {

namespace {

// Each thread takes address space of its own: a heap, for which the C
// library reserves 64 MiB, and a stack (8 MiB by default). Under a limit on
// the address space (ulimit -v), threads beyond it would take the room the
// walk needs, which alone would finish: only as many start as leave it
// kAddressSpaceKept.
constexpr rlim_t kAddressSpacePerThread = rlim_t{80} << 20;
constexpr rlim_t kAddressSpaceKept = rlim_t{256} << 20;

}  // namespace

unsigned ReadAhead::workers_for(unsigned processors, unsigned most) {
  if (processors < 2) return 0;
  return std::min({processors - 1, most, threads_address_space_allows()});
}

unsigned ReadAhead::threads_address_space_allows() {
  const std::optional<uint64_t> space = address_space_limit();
  if (!space) return UINT_MAX;
  if (*space <= kAddressSpaceKept) return 0;
  const rlim_t threads = (*space - kAddressSpaceKept) / kAddressSpacePerThread;
  return static_cast<unsigned>(std::min<rlim_t>(threads, UINT_MAX));
}

bool ReadAhead::descriptor_limit_at_least(size_t count) { return descriptor_limit() >= count; }

}  // namespace voidscan
