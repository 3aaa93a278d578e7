// The one hash of names the program shows: 32-bit FNV-1a over the bytes.
// What it gives is seen by the user (in the alias of a host name that DOS
// cannot spell, in the location of a fatal error), so it never changes.
#pragma once

#include <cstdint>
#include <string_view>

namespace voidscan {

class NameHash {
 public:
  void add(unsigned char byte) { value_ = (value_ ^ byte) * 16777619u; }
  uint32_t value() const { return value_; }

 private:
  uint32_t value_ = 2166136261u;
};

inline uint32_t name_hash(std::string_view bytes) {
  NameHash hash;
  for (char c : bytes) hash.add(static_cast<unsigned char>(c));
  return hash.value();
}

}  // namespace voidscan
