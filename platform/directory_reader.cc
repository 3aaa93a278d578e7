#include "platform/directory_reader.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace voidscan {

namespace {
// Large enough that an ordinary directory is read in one call.
constexpr size_t kBufferSize = 64 * 1024;
}  // namespace

bool for_each_entry(
    int dir_fd,
    const std::function<bool(std::string_view name, unsigned char type, uint64_t inode)>& visit,
    bool at_start, const std::function<bool()>* read_more) {
  // Descriptors are shared with the tree cache; always read from the start.
  if (!at_start && ::lseek(dir_fd, 0, SEEK_SET) < 0) return false;
  // Each thread reads into a buffer of its own, allocated once; a read made
  // from within a visit (another tree's) gets a buffer for itself.
  thread_local std::unique_ptr<char[]> kept_buffer;
  thread_local bool kept_in_use = false;
  std::unique_ptr<char[]> own;
  char* buffer;
  if (kept_in_use) {
    own.reset(new char[kBufferSize]);
    buffer = own.get();
  } else {
    if (!kept_buffer) kept_buffer.reset(new char[kBufferSize]);
    buffer = kept_buffer.get();
    kept_in_use = true;
  }
  struct Release {
    bool active;
    ~Release() {
      if (active) kept_in_use = false;
    }
  } release{own == nullptr};
  for (bool first = true;; first = false) {
    if (!first && read_more != nullptr && !(*read_more)()) return true;
    const ssize_t got = ::getdents64(dir_fd, buffer, kBufferSize);
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (!visit(name, entry->d_type, entry->d_ino)) return true;
    }
  }
}

EntryKind entry_kind(int dir_fd, std::string_view name, unsigned char type) {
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
  if (::fstatat(dir_fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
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
