#include "platform/directory_reader.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/host_file_system.h"

namespace voidscan {

namespace {

// Large enough that an ordinary directory is read in one call.
constexpr size_t kBufferSize = 64 * 1024;

// The fixed part of a directory record: inode, offset, record length, type,
// then the NUL-terminated name. The offset is where the next read would go
// on; in the last record of a read it is where the read stopped.
constexpr size_t kOffsetAt = offsetof(dirent64, d_off);
constexpr size_t kLengthAt = offsetof(dirent64, d_reclen);
constexpr size_t kTypeAt = offsetof(dirent64, d_type);
constexpr size_t kNameAt = offsetof(dirent64, d_name);

// Where a file system that marks the end of a directory puts a read that
// reached it: ext2, ext3 and ext4 read a directory in hash order, and only
// a read that has handed out the last entry leaves its position here (one
// stopped early, by a full buffer or a signal, stops at the next entry's
// hash).
constexpr int64_t kEndOfDirectory = INT64_MAX;

}  // namespace

bool for_each_entry(HostFileSystem& fs, int dir_fd, const EntryVisitor& visit,
                    const EntryReading& how) {
  // Descriptors are shared with the tree cache; always read from the start.
  if (!how.at_start && fs.seek(dir_fd, 0, SEEK_SET) < 0) return false;
  // The records go to a buffer on the stack, 8-byte aligned for them: it
  // costs no allocation, and a thread has nothing to register for its end,
  // which glibc cannot do without memory and then ends the whole program.
  alignas(uint64_t) char buffer[kBufferSize];
  for (bool first = true;; first = false) {
    if (!first && how.read_more != nullptr && !(*how.read_more)()) return true;
    long got;
    do got = fs.read_entries(dir_fd, buffer, kBufferSize);
    while (got < 0 && errno == EINTR);
    if (got < 0) return false;
    if (got == 0) return true;
    bool ended = false;
    for (long at = 0; at < got;) {
      const char* record = buffer + at;
      uint16_t record_length;
      std::memcpy(&record_length, record + kLengthAt, sizeof record_length);
      at += record_length;
      if (at >= got && how.ends_marked) {
        int64_t next;
        std::memcpy(&next, record + kOffsetAt, sizeof next);
        ended = next == kEndOfDirectory;
      }
      const char* name = record + kNameAt;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      uint64_t inode;
      std::memcpy(&inode, record, sizeof inode);
      const auto type = static_cast<unsigned char>(record[kTypeAt]);
      if (!visit(std::string_view(name, std::strlen(name)), type, inode)) return true;
    }
    if (ended) return true;
  }
}

EntryKind entry_kind(HostFileSystem& fs, int dir_fd, std::string_view name, unsigned char type) {
  switch (type) {
    case DT_DIR:
      return EntryKind::Directory;
    case DT_REG:
      return EntryKind::Regular;
    case DT_LNK:
      return EntryKind::Link;
    case DT_UNKNOWN:
      break;
    default:
      return EntryKind::Other;
  }
  struct stat st;
  if (fs.stat_at(dir_fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // An entry that cannot be looked at (a directory that may be read but
    // not searched) is still there: something, though not known what.
    return errno == ENOENT ? EntryKind::Gone : EntryKind::Other;
  }
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  if (S_ISREG(st.st_mode)) return EntryKind::Regular;
  if (S_ISLNK(st.st_mode)) return EntryKind::Link;
  return EntryKind::Other;
}

}  // namespace voidscan
