// The recursive listing's output: collected and handed to the descriptor in
// large blocks.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace voidscan {

class HostFileSystem;

class ListingOutput {
 public:
  ListingOutput(HostFileSystem& fs, int fd);

  void append(const char* bytes, size_t size);
  void append(std::string_view text) { append(text.data(), text.size()); }

  // False once anything could not be written.
  bool flush();
  bool ok() const { return ok_; }

 private:
  void write_all(const char* bytes, size_t size);

  HostFileSystem& fs_;
  int fd_;
  std::unique_ptr<char[]> data_;
  size_t used_ = 0;
  bool ok_ = true;
};

}  // namespace voidscan
