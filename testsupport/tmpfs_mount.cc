/*
 * Mounts a tmpfs in the constructor, keeping the system's error text if that fails, and unmounts
 * it in the destructor.
 */
#include "testsupport/tmpfs_mount.h"

#include <errno.h>
#include <sys/mount.h>

#include <cstring>

namespace voidscan::testing {

TmpfsMount::TmpfsMount(const std::string& dir, const std::string& size, unsigned long flags)
    : dir_(dir) {
  const std::string options = "size=" + size + ",mode=0755";
  if (::mount("tmpfs", dir.c_str(), "tmpfs", flags, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    error_ = std::strerror(errno);
  }
}

TmpfsMount::~TmpfsMount() {
  // MNT_DETACH lets the unmount succeed even while something still uses the tree.
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
}

bool TmpfsMount::remount_read_only() {
  return ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

}  // namespace voidscan::testing
