// Where a file lives and what it is, as one statx tells it: its file system,
// its mount, its inode, and whether it is the root of a mount. The mount is
// what tells a bind mount of the drive's own file system from the drive.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>

namespace voidscan {

struct Identity {
  dev_t device = 0;
  uint64_t mount = 0;
  bool has_mount = false;  // the host told the mount
  ino_t inode = 0;
  bool is_directory = false;
  uint32_t links = 0;
  mode_t mode = 0;  // type and permission bits
  uid_t owner = 0;
  off_t size = 0;           // length in bytes
  bool mount_root = false;  // the root of a mount (a file or directory mounted here)
  timespec mtime{};
  timespec ctime{};
};

// Identifies the entry `name` of `dir_fd` (the open file itself for ""),
// never through a link and never triggering an automount. False on failure,
// errno set. The statx behind LinuxFileSystem::identify_at; everything else
// asks the file system it was handed.
bool identify_at(int dir_fd, const char* name, Identity& id);

// Whether `a` and `b` are one file: same file system, same inode, and the
// same mount where both tell it.
inline bool same_file(const Identity& a, const Identity& b) {
  return a.device == b.device && a.inode == b.inode &&
         (!a.has_mount || !b.has_mount || a.mount == b.mount);
}

}  // namespace voidscan
