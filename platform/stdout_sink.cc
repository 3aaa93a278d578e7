#include "platform/stdout_sink.h"

#include <errno.h>
#include <unistd.h>

namespace voidscan {

namespace {
constexpr size_t kBlock = 64 * 1024;
}

void StdoutSink::write(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= kBlock) flush();
}

void StdoutSink::flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Output nobody can take (a closed pipe, a full disk) is dropped rather
    // than retried forever; the run's decisions do not depend on it.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
}

}  // namespace voidscan
