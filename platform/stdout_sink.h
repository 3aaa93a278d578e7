// Standard output that is not the terminal: bytes gathered in a buffer and
// written in large blocks.
#pragma once

#include <string>
#include <string_view>

#include "platform/output_sink.h"

namespace voidscan {

class StdoutSink : public OutputSink {
 public:
  explicit StdoutSink(int fd = 1) : fd_(fd) {}
  ~StdoutSink() override { flush(); }
  void write(std::string_view bytes) override;
  void flush() override;

 private:
  int fd_;
  std::string buffer_;
};

}  // namespace voidscan
