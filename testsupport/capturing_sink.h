// An output sink that keeps what the program would have written to a
// redirected standard output.
#pragma once

#include <string>
#include <string_view>

#include "console/screen.h"

namespace voidscan::testing {

class CapturingSink : public OutputSink {
 public:
  void write(std::string_view bytes) override { text += bytes; }
  void flush() override {}
  std::string text;
};

}  // namespace voidscan::testing
