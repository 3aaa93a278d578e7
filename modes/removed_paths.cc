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

uint64_t kept_as(uint64_t hash) { return hash == 0 ? 1 : hash; }

}  // namespace

void RemovedPaths::HashSet::insert(uint64_t hash) {
  hash = kept_as(hash);
  // At most half full, so that a probe ends soon.
  if (2 * (count_ + 1) > slots_.size()) {
    std::vector<uint64_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : 2 * old.size(), 0);
    count_ = 0;
    for (const uint64_t kept : old) {
      if (kept != 0) insert(kept);
    }
  }
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    if (slots_[i] == hash) return;
    if (slots_[i] == 0) {
      slots_[i] = hash;
      ++count_;
      return;
    }
  }
}

bool RemovedPaths::HashSet::contains(uint64_t hash) const {
  if (slots_.empty()) return false;
  hash = kept_as(hash);
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask; slots_[i] != 0; i = (i + 1) & mask) {
    if (slots_[i] == hash) return true;
  }
  return false;
}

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
    below = removed_.contains(part);
    return !below;
  });
  return below || removed_.contains(whole) || above_.contains(whole);
}

}  // namespace voidscan
