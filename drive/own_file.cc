/*
 * Judges an identity the caller has already taken, so the answer holds only for the moment of that
 * look.
 */
#include "drive/own_file.h"

#include <sys/stat.h>

#include "drive/drive.h"
#include "host/file_identity.h"

namespace voidscan {

bool is_own_file(const Drive& drive, const Identity& id, FileOwner owner) {
  const bool owned = id.owner == drive.user() || (owner == FileOwner::UserOrRoot && id.owner == 0);
  return S_ISREG(id.mode) && id.links == 1 && !id.mount_root && drive.holds(id) && owned;
}

}  // namespace voidscan
