// Where print_line text and plain output go when standard output is not the
// terminal.
#pragma once

#include <string_view>

namespace voidscan {

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void write(std::string_view bytes) = 0;
  virtual void flush() = 0;
};

}  // namespace voidscan
