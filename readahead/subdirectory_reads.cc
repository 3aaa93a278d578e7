/*
 * Gathers a directory's subdirectories into two flat arrays: a pool of characters for the names,
 * and Child records that refer to it by offset, so the pool may reallocate as it grows.
 * read_subdirectories appends to both arrays; sort_children then orders the records from a given
 * index on and leaves the names where they are. DriveIdentity tells the read whether the drive's
 * file system marks the end of a directory.
 */
#include "readahead/subdirectory_reads.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "drive/drive.h"
#include "drive/drive_directory.h"
#include "host/directory_reader.h"
#include "host/file_system_traits.h"
#include "host/host_file_system.h"

namespace voidscan {

namespace {

void add_child(std::string_view name, std::vector<char>& names, std::vector<Child>& children) {
  const size_t length = name.size();
  unsigned char head[8] = {};
  std::memcpy(head, name.data(), std::min<size_t>(length, 8));
  uint64_t key = 0;
  for (unsigned char byte : head) key = (key << 8) | byte;
  children.push_back(Child{key, names.size(), length});
  // Padding keeps the tail comparison (from byte 8) inside the name pool.
  names.insert(names.end(), name.begin(), name.end());
  // "AB" gets 7 NULs and an eight-byte name gets 1: in both, byte 8 is a NUL, an empty tail.
  names.insert(names.end(), length < 8 ? 9 - length : 1, '\0');
}

}  // namespace

DriveIdentity::DriveIdentity(HostFileSystem& fs, const Drive& drive) : device_(drive.device()) {
  Identity root;
  // Without a mount from the root, has_mount_ stays false and holds() goes by the device alone.
  if (fs.identify_at(drive.root_fd(), "", root) && root.device == drive.device()) {
    has_mount_ = root.has_mount;
    mount_ = root.mount;
  }
  const FileSystemTraits traits = file_system_traits(drive.root_fd());
  ends_marked_ = traits.reads_mark_their_end;
}

int open_directory_at(HostFileSystem& fs, int dir_fd, const char* name) {
  int fd;
  do fd = open_directory_entry(fs, dir_fd, name);
  while (fd < 0 && errno == EINTR);
  return fd;
}

bool read_subdirectories(HostFileSystem& fs, const DriveIdentity& drive, int fd,
                         std::vector<char>& names, std::vector<Child>& children,
                         DirectoryMemory::Entries* all) {
  // Both arrays may already hold other directories' entries, so a failed read cuts back to these
  // marks.
  const size_t first = children.size();
  const size_t names_mark = names.size();
  if (all != nullptr) all->clear();
  const bool read = for_each_entry(
      fs, fd,
      [&](std::string_view name, unsigned char type, uint64_t inode) {
        // Recorded before the type filter, so files are included.
        if (all != nullptr) all->add(name, type, inode);
        if (type != DT_DIR) {
          if (type != DT_UNKNOWN) return true;
          // Only where the file system gives no type is the entry examined,
          // and never through a link. The name is followed by a NUL.
          struct stat st;
          // An entry whose stat fails is passed over like a file, without failing the read.
          if (fs.stat_at(fd, name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
            return true;
          }
        }
        add_child(name, names, children);
        return true;
      },
      {.at_start = true, .ends_marked = drive.reads_mark_their_end()});
  if (!read) {
    children.resize(first);
    names.resize(names_mark);
    if (all != nullptr) all->clear();
  }
  return read;
}

void sort_children(const std::vector<char>& names, std::vector<Child>& children, size_t first) {
  const char* const pool = names.data();
  std::sort(children.begin() + static_cast<ptrdiff_t>(first), children.end(),
            [pool](const Child& a, const Child& b) {
              // Big-endian keys compare as numbers the way their bytes do. ABCDEFGH and ABCDEFGH1
              // share a key, so their tails "" and "1" decide.
              if (a.key != b.key) return a.key < b.key;
              return std::strcmp(pool + a.offset + 8, pool + b.offset + 8) < 0;
            });
}

}  // namespace voidscan
