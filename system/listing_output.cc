/*
 * Gathers output in one buffer, written out when the next piece does not fit or on flush; after a
 * failed write, later output is dropped.
 */
#include "system/listing_output.h"

#include <errno.h>

#include <cstring>

#include "host/host_file_system.h"

namespace voidscan {

namespace {
constexpr size_t kBufferSize = 1024 * 1024;
}  // namespace

ListingOutput::ListingOutput(HostFileSystem& fs, int fd)
    : fs_(fs), fd_(fd), data_(new char[kBufferSize]) {}

void ListingOutput::append(const char* bytes, size_t size) {
  // used_ never exceeds kBufferSize, so this subtraction cannot wrap, as used_ + size could.
  if (size > kBufferSize - used_) {
    flush();
    if (size > kBufferSize) {
      write_all(bytes, size);
      return;
    }
  }
  std::memcpy(data_.get() + used_, bytes, size);
  used_ += size;
}

bool ListingOutput::flush() {
  if (used_ > 0) write_all(data_.get(), used_);
  used_ = 0;
  return ok_;
}

void ListingOutput::write_all(const char* bytes, size_t size) {
  while (ok_ && size > 0) {
    const long n = fs_.write(fd_, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok_ = false;
    } else {
      // The host may take only part of the bytes; the loop offers the rest.
      bytes += n;
      size -= static_cast<size_t>(n);
    }
  }
}

}  // namespace voidscan
