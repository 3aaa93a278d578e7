// The reads the recursive listing makes of one directory: where a directory
// lives, and its subdirectories in byte order of their names. Shared by the
// walk and the threads that read ahead of it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "drive/directory_memory.h"
#include "host/file_identity.h"

namespace voidscan {

class Drive;
class HostFileSystem;

// The file system and mount of a drive; tells what lies on it.
class DriveIdentity {
 public:
  DriveIdentity(HostFileSystem& fs, const Drive& drive);
  bool holds(const Identity& id) const {
    return id.device == device_ && (!has_mount_ || !id.has_mount || id.mount == mount_);
  }
  // True where a read that reaches a directory's end says so.
  bool reads_mark_their_end() const { return ends_marked_; }

 private:
  dev_t device_ = 0;
  uint64_t mount_ = 0;
  bool has_mount_ = false;
  bool ends_marked_ = false;
};

// Opens the directory `name` of `dir_fd`, never through a link; -1 on failure.
int open_directory_at(HostFileSystem& fs, int dir_fd, const char* name);

// A subdirectory in a name pool. `key` holds the first eight bytes of the
// name, big-endian and zero-padded, so most comparisons of the byte-order
// sort never touch the names.
struct Child {
  uint64_t key;
  size_t offset;  // of the NUL-terminated name in the name pool
  size_t length;
};

// Appends the subdirectories of the directory open as `fd` (not read since
// it was opened) to `children` and their names to `names`, and, when `all`
// is given, every entry as the host gave it to `all`. False, with nothing
// appended, when it could not be read to its end. `drive` is the drive it
// lies on.
bool read_subdirectories(HostFileSystem& fs, const DriveIdentity& drive, int fd,
                         std::vector<char>& names, std::vector<Child>& children,
                         DirectoryMemory::Entries* all = nullptr);

// Sorts `children` from `first` on in byte order of their names.
void sort_children(const std::vector<char>& names, std::vector<Child>& children, size_t first);

}  // namespace voidscan
