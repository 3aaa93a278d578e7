// A small tmpfs mounted for a test; unmounted when it goes. Mounting needs
// root; where it is refused the test skips with a message.
#pragma once

#include <string>

namespace voidscan::testing {

class TmpfsMount {
 public:
  // Mounts a tmpfs of `size` (mount's size= syntax, e.g. "256k") on `dir`,
  // which must exist, with the mount flags `flags` (MS_NOATIME, ...).
  TmpfsMount(const std::string& dir, const std::string& size, unsigned long flags = 0);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  // Remounts read-only; false if refused.
  bool remount_read_only();

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace voidscan::testing

// Skips the current test when `mount` could not be made.
#define SKIP_UNLESS_MOUNTED(mount)                                                      \
  do {                                                                                  \
    if (!(mount).mounted()) GTEST_SKIP() << "tmpfs mount refused: " << (mount).error(); \
  } while (0)
