#include "modes/removed_paths.h"

namespace voidscan {

namespace {

// FNV-1a, 64 bits, over the path's bytes; fed byte by byte so that the hash
// of every leading part ending before a backslash comes on the way.
constexpr uint64_t kOffset = 14695981039346656037ull;
constexpr uint64_t kPrime = 1099511628211ull;

template <typename AtPart>
uint64_t hash_parts(std::string_view path, AtPart at_part) {
  uint64_t hash = kOffset;
  for (const char c : path) {
    if (c == '\\' && !at_part(hash)) return hash;
    hash = (hash ^ static_cast<unsigned char>(c)) * kPrime;
  }
  return hash;
}

}  // namespace

void RemovedPaths::add(std::string_view directory) {
  // The drive ("C:") is left out: its line comes first, and it is never
  // removed anyway.
  bool drive = true;
  removed_.insert(hash_parts(directory, [&](uint64_t part) {
    if (!drive) above_.insert(part);
    drive = false;
    return true;
  }));
}

bool RemovedPaths::passes_over(std::string_view directory) const {
  if (removed_.empty()) return false;
  bool below = false;
  const uint64_t whole = hash_parts(directory, [&](uint64_t part) {
    below = removed_.count(part) != 0;
    return !below;
  });
  return below || removed_.count(whole) != 0 || above_.count(whole) != 0;
}

}  // namespace voidscan
