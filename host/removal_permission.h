// Whether the kernel lets this process remove an entry of a directory, asked
// without removing anything: what a removal's rmdir would meet beyond the
// entry's own emptiness.
#pragma once

#include <sys/types.h>

namespace voidscan {

class HostFileSystem;
struct Identity;

// 0 when the kernel lets the effective user remove the entry `entry` of the
// open directory `parent_fd` (whose identity is `parent`); else the error the
// removal would meet:
// - EACCES, EROFS, EPERM: no write and search permission on the parent, as
//   the kernel counts them (the user's groups, access control lists,
//   capabilities, a read-only mount, an immutable parent);
// - EPERM: the parent has the sticky bit, and the user owns neither the
//   entry nor the parent and lacks the capability that overrides it.
int removal_refusal(HostFileSystem& files, int parent_fd, const Identity& parent,
                    const Identity& entry, uid_t user);

// Whether the process holds the capability to override the sticky rule
// (CAP_FOWNER) in its effective set.
bool may_override_owners();

}  // namespace voidscan
