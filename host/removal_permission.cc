/*
 * Predicts a removal's error from the parent's access rights first, then from the sticky-bit rule.
 */
#include "host/removal_permission.h"

#include <errno.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "host/file_identity.h"
#include "host/host_file_system.h"

namespace voidscan {

bool may_override_owners() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  // The 64 capability bits come as two 32-bit words; CAP_FOWNER is 3, so this tests bit 3 of word
  // 0.
  return (data[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32))) != 0;
}

int removal_refusal(HostFileSystem& files, int parent_fd, const Identity& parent,
                    const Identity& entry, uid_t user) {
  if (files.access_at(parent_fd, ".", W_OK | X_OK) != 0) return errno;
  // The capability is queried last, only when ownership has not settled it.
  if ((parent.mode & S_ISVTX) != 0 && entry.owner != user && parent.owner != user &&
      !may_override_owners()) {
    return EPERM;
  }
  return 0;
}

}  // namespace voidscan
