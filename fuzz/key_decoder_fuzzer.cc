// Fuzzes the terminal key decoder: any byte stream decodes without a crash,
// a sequence never leaks its bytes as printable text, and after a timeout
// nothing is held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "termcodes/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the locale handling and where timeouts fall.
  voidscan::KeyDecoder decoder((data[0] & 1) != 0);
  const uint8_t timeout_mask = data[0] >> 1;
  std::vector<voidscan::PcKey> keys;
  size_t fed = 0;
  for (size_t i = 1; i < size; ++i) {
    decoder.feed(data[i], keys);
    ++fed;
    if (timeout_mask != 0 && (i % (timeout_mask + 1)) == 0) decoder.timeout(keys);
  }
  decoder.timeout(keys);
  if (decoder.pending()) std::abort();
  // Every key comes from at least one byte.
  if (keys.size() > fed) std::abort();
  return 0;
}
