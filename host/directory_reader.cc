#include "host/directory_reader.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>

#include "host/host_file_system.h"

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

// The read buffers, kept for the next walk of any thread: on the heap, since
// a thread's stack may be as small as the stack limit makes it, and not
// kept per thread, since a thread's own object must be registered for the
// thread's end, which glibc cannot do without memory and then ends the
// whole program. A walk takes a kept buffer, or allocates one (a failure is
// std::bad_alloc, as anywhere), and puts it back for the next; more than
// the walks at one time are never made, and the few kept stay for the run.
class EntryBuffers {
 public:
  char* take() {
    for (std::atomic<char*>& slot : slots_) {
      if (char* kept = slot.exchange(nullptr, std::memory_order_acquire)) return kept;
    }
    // 8-byte aligned for the records.
    return reinterpret_cast<char*>(new uint64_t[kBufferSize / sizeof(uint64_t)]);
  }
  void give_back(char* buffer) {
    for (std::atomic<char*>& slot : slots_) {
      char* empty = nullptr;
      if (slot.compare_exchange_strong(empty, buffer, std::memory_order_release)) return;
    }
    delete[] reinterpret_cast<uint64_t*>(buffer);
  }

 private:
  std::atomic<char*> slots_[16] = {};
};

constinit EntryBuffers g_entry_buffers;

// One walk's buffer, from the kept ones and back to them.
class EntryBuffer {
 public:
  EntryBuffer() : data_(g_entry_buffers.take()) {}
  ~EntryBuffer() { g_entry_buffers.give_back(data_); }
  EntryBuffer(const EntryBuffer&) = delete;
  EntryBuffer& operator=(const EntryBuffer&) = delete;
  char* data() const { return data_; }

 private:
  char* data_;
};

}  // namespace

bool for_each_entry(HostFileSystem& fs, int dir_fd, const EntryVisitor& visit,
                    const EntryReading& how) {
  // Descriptors are shared with the tree cache; always read from the start.
  if (!how.at_start && fs.seek(dir_fd, 0, SEEK_SET) < 0) return false;
  const EntryBuffer held;
  char* const buffer = held.data();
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
