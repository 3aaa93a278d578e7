#include "system/subdirectory_reads.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/drive.h"
#include "platform/file_system_traits.h"

namespace voidscan {

namespace {

// If an entry has become a link or a plain file since it was read, the open fails instead of
// leading elsewhere.
constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

void add_child(const char* name, size_t length, std::vector<char>& names,
               std::vector<Child>& children) {
  unsigned char head[8] = {};
  std::memcpy(head, name, std::min<size_t>(length, 8));
  uint64_t key = 0;
  for (unsigned char byte : head) key = (key << 8) | byte;
  children.push_back(Child{key, names.size(), length});
  // Padding keeps the tail comparison (from byte 8) inside the name pool.
  names.insert(names.end(), name, name + length);
  names.insert(names.end(), length < 8 ? 9 - length : 1, '\0');
}

}  // namespace

DriveIdentity::DriveIdentity(const Drive& drive) : device_(drive.device()) {
  Identity root;
  if (identify(drive.root_fd(), root) && root.device == drive.device()) {
    has_mount_ = root.has_mount;
    mount_ = root.mount;
  }
  // Where directories count their subdirectories in the link count, one
  // stat of an entry tells a leaf without opening it.
  leaves_by_links_ = file_system_traits(drive.root_fd()).links_count_subdirectories;
}

int open_directory_at(int dir_fd, const char* name) {
  int fd;
  do fd = ::openat(dir_fd, name, kOpenFlags);
  while (fd < 0 && errno == EINTR);
  return fd;
}

bool read_subdirectories(int fd, char* buffer, std::vector<char>& names,
                         std::vector<Child>& children) {
  const size_t first = children.size();
  const size_t names_mark = names.size();
  for (;;) {
    const long got = ::syscall(SYS_getdents64, fd, buffer, kReadBufferSize);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      children.resize(first);
      names.resize(names_mark);
      return false;
    }
    // Record layout: inode (8 bytes), offset (8), record length (2),
    // type (1), then the NUL-terminated name.
    for (long at = 0; at < got;) {
      const char* record = buffer + at;
      uint16_t record_length;
      std::memcpy(&record_length, record + 16, sizeof record_length);
      at += record_length;
      const unsigned char type = static_cast<unsigned char>(record[18]);
      const char* name = record + 19;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      if (type != DT_DIR) {
        if (type != DT_UNKNOWN) continue;
        // Only where the file system gives no type is the entry examined,
        // and never through a link.
        struct stat st;
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
      }
      add_child(name, std::strlen(name), names, children);
    }
  }
}

void sort_children(const std::vector<char>& names, std::vector<Child>& children, size_t first) {
  const char* const pool = names.data();
  std::sort(children.begin() + static_cast<ptrdiff_t>(first), children.end(),
            [pool](const Child& a, const Child& b) {
              if (a.key != b.key) return a.key < b.key;
              // Equal keys mean the first 8 bytes agree. "abcdefgh" and "abcdefgha" then compare
              // as "" and "a", and the shorter comes first.
              return std::strcmp(pool + a.offset + 8, pool + b.offset + 8) < 0;
            });
}

}  // namespace voidscan
