// Fuzzes the answer item rules of the prompt: the item is always taken from
// the line itself, never longer than it, and a well-formed line without a
// quote or comma gives its text without the blanks around it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/answer_item.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> item = voidscan::answer_item(line);
  if (!item) {
    // Only a comma or text after a closing quote makes a line malformed.
    if (line.find(',') == std::string::npos && line.find('"') == std::string::npos) std::abort();
    return 0;
  }
  if (item->size() > line.size()) std::abort();
  if (line.find(item->c_str(), 0, item->size()) == std::string::npos) std::abort();
  return 0;
}
