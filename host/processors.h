// How many processors this process may run on, as the scheduler's affinity
// mask gives it (so `taskset` counts), for deciding how many threads pay.
#pragma once

#include <cstdint>
#include <optional>

namespace voidscan {

unsigned usable_processors();

// The process's soft limit on its address space in bytes (ulimit -v), none
// when it is unlimited or cannot be read.
std::optional<uint64_t> address_space_limit();

// The process's soft limit on open descriptors (ulimit -n), 0 when it cannot
// be read.
uint64_t descriptor_limit();

}  // namespace voidscan
