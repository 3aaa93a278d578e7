// Fuzzes the reading of recursive-listing lines into candidates: any line
// either yields an upper-cased candidate taken from inside the line, is no
// header, or ends the run with error 5; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/termination.h"
#include "survey/pass1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  std::string candidate;
  try {
    if (voidscan::candidate_from_listing_line(line, candidate)) {
      if (line.compare(0, 13, " Directory of") != 0) std::abort();
      if (candidate.size() + 18 != line.size()) std::abort();
      for (char c : candidate) {
        if (c >= 'a' && c <= 'z') std::abort();
      }
    }
  } catch (const voidscan::RunEnd& end) {
    if (end.error != voidscan::err::kIllegalFunctionCall || line.size() >= 18) std::abort();
  }
  return 0;
}
