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
  // The error number of a write that failed since the last call (0 for
  // none), reported once. Output nobody reads any more (a closed pipe) is no
  // failure.
  virtual int take_failure() { return 0; }
};

}  // namespace voidscan
