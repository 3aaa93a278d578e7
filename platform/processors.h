// How many processors this process may run on, as the scheduler's affinity
// mask gives it (so `taskset` counts), for deciding how many threads pay.
#pragma once

namespace voidscan {

unsigned usable_processors();

}  // namespace voidscan
