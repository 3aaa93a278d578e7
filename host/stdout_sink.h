// Standard output that is not the terminal: bytes gathered in a buffer and
// written in large blocks, and at every flush.
#pragma once

#include <string>
#include <string_view>

#include "host/output_sink.h"

namespace voidscan {

class StdoutSink : public OutputSink {
 public:
  explicit StdoutSink(int fd = 1) : fd_(fd) {}
  ~StdoutSink() override { flush(); }
  void write(std::string_view bytes) override;
  void flush() override;
  // A write the host refused (a full disk, /dev/full, an I/O error): its
  // error number, as a write to a file of the drive would give it. From
  // that failure on, nothing more is written: what follows would leave a
  // gap in the output.
  int take_failure() override;

 private:
  int fd_;
  std::string buffer_;
  bool failed_ = false;
  int failure_ = 0;  // not yet taken
};

}  // namespace voidscan
