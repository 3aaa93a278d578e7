// Memory held back from the start of a run for its end. When an allocation
// fails, the reserve is given back first, so that the failure can still be
// thrown (std::bad_alloc needs memory of its own) and the run end as a
// fatal error does: the report written, the files closed, the terminal put
// back.
#pragma once

#include <cstddef>

namespace voidscan {

// Takes the reserve and has every failed allocation give it back before
// std::bad_alloc is thrown. False when not even the reserve can be had: the
// process is too short of memory to run at all.
bool hold_memory_reserve();

inline constexpr std::size_t kMemoryReserve = 256 * 1024;

}  // namespace voidscan
