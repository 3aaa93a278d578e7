#include "host/memory_reserve.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace voidscan {

namespace {

std::atomic<void*> g_reserve{nullptr};

// The new handler: the first failure frees the reserve, and every failure
// is thrown, never retried, so that no allocation succeeds on the memory
// meant for the end.
[[noreturn]] void give_back_reserve_and_throw() {
  if (void* reserve = g_reserve.exchange(nullptr)) std::free(reserve);
  throw std::bad_alloc();
}

}  // namespace

bool hold_memory_reserve() {
  if (g_reserve.load() == nullptr) {
    void* reserve = std::malloc(kMemoryReserve);
    if (reserve == nullptr) return false;
    g_reserve.store(reserve);
  }
  std::set_new_handler(give_back_reserve_and_throw);
  return true;
}

}  // namespace voidscan
