// How many threads may read the drive ahead of a walk: none on one
// processor, never more than the address space has room for beside the
// walk, and threads that keep directories open only where the process may
// hold descriptors enough.
#pragma once

#include <cstddef>

namespace voidscan {

struct ReadAhead {
  // Threads to start where `processors` can run at once beside the
  // walk, at most `most`, and as many as the address space has room for:
  // none on one processor.
  static unsigned workers_for(unsigned processors, unsigned most);
  // How many threads the address-space limit leaves room for beside the
  // walk (UINT_MAX without a limit).
  static unsigned threads_address_space_allows();
  // Whether the process may hold at least `count` descriptors open: threads
  // that keep directories open pay only where descriptors are plenty.
  static bool descriptor_limit_at_least(size_t count);
};

}  // namespace voidscan
