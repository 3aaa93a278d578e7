#include "host/stdout_sink.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "dos/error_numbers.h"
#include "host/host_errors.h"

namespace voidscan {

namespace {
constexpr size_t kBlock = 64 * 1024;
}

void StdoutSink::write(std::string_view bytes) {
  if (failed_) return;
  buffer_.append(bytes);
  if (buffer_.size() >= kBlock) flush();
}

void StdoutSink::flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor another program made non-blocking: wait until it takes more.
      pollfd ready{fd_, POLLOUT, 0};
      if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    // Output nobody reads (a closed pipe) is dropped, and the run goes on:
    // its decisions do not depend on it.
    if (n < 0 && errno == EPIPE) break;
    if (n <= 0) {
      // Output that a file or device refuses is a failure of the run.
      failed_ = true;
      failure_ = n == 0 ? err::kDiskFull : error_number_for(errno, HostAction::Write);
      break;
    }
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
}

int StdoutSink::take_failure() {
  const int failure = failure_;
  failure_ = 0;
  return failure;
}

}  // namespace voidscan
