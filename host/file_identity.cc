/*
 * Fills an Identity from one statx call made directly through syscall, with a private copy of the
 * kernel's record. Where the kernel lacks statx, fstatat supplies what it can and the mount fields
 * keep their defaults.
 */
#include "host/file_identity.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace voidscan {

namespace {

// The kernel's statx record. The C library's copy may predate the mount
// identifier.
struct StatxRecord {
  uint32_t mask, blksize;
  uint64_t attributes;
  uint32_t nlink, uid, gid;
  uint16_t mode, pad1;
  uint64_t ino, size, blocks, attributes_mask;
  struct {
    int64_t sec;
    uint32_t nsec;
    int32_t reserved;
  } atime, btime, ctime, mtime;
  uint32_t rdev_major, rdev_minor, dev_major, dev_minor;
  uint64_t mnt_id;
  uint64_t spare[13];
};
// The kernel writes a record of this size at fixed offsets, so fields must keep their order and
// widths.
static_assert(sizeof(StatxRecord) == 256);
constexpr unsigned kStatxBasic = 0x7ff;  // STATX_BASIC_STATS
constexpr unsigned kStatxMountId = 0x1000;
constexpr uint64_t kAttrMountRoot = 0x2000;  // STATX_ATTR_MOUNT_ROOT

}  // namespace

bool identify_at(int dir_fd, const char* name, Identity& id) {
  StatxRecord sx;
  const int flags = (*name ? 0 : AT_EMPTY_PATH) | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
  if (::syscall(SYS_statx, dir_fd, name, flags, kStatxBasic | kStatxMountId, &sx) != 0) {
    // Only a missing system call leads to the fallback; any other error, such as ENOENT, is the
    // answer.
    if (errno != ENOSYS) return false;
    struct stat st;
    if (::fstatat(dir_fd, name, &st, flags) != 0) return false;
    // Clears a reused `id`, so `has_mount` is false and same_file compares device and inode alone.
    id = Identity{};
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.is_directory = S_ISDIR(st.st_mode);
    id.links = static_cast<uint32_t>(st.st_nlink);
    id.mode = st.st_mode;
    id.owner = st.st_uid;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    id.ctime = st.st_ctim;
    return true;
  }
  id.device = makedev(sx.dev_major, sx.dev_minor);
  // The returned mask tells whether the kernel filled in mnt_id; `mount` means something only when
  // this is true.
  id.has_mount = (sx.mask & kStatxMountId) != 0;
  id.mount = sx.mnt_id;
  id.inode = sx.ino;
  id.is_directory = S_ISDIR(sx.mode);
  id.links = sx.nlink;
  id.mode = sx.mode;
  id.owner = sx.uid;
  id.size = static_cast<off_t>(sx.size);
  // A clear attribute bit says nothing unless attributes_mask shows it is supported, so both are
  // tested.
  id.mount_root =
      (sx.attributes_mask & kAttrMountRoot) != 0 && (sx.attributes & kAttrMountRoot) != 0;
  id.mtime = timespec{static_cast<time_t>(sx.mtime.sec), static_cast<long>(sx.mtime.nsec)};
  id.ctime = timespec{static_cast<time_t>(sx.ctime.sec), static_cast<long>(sx.ctime.nsec)};
  return true;
}

}  // namespace voidscan
