#include "system/recursive_listing.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/dos_names.h"
#include "platform/drive.h"

namespace voidscan {

namespace {

// One getdents call fills this much; a directory of a few thousand entries is
// read in one call plus the one that reports the end.
constexpr size_t kReadBufferSize = 256 * 1024;
constexpr size_t kOutputBufferSize = 1024 * 1024;
// Levels whose descriptors stay open; deeper walks close the shallowest and
// reopen it on the way back up.
constexpr size_t kOpenLevels = 32;
// ".." components put into one reopening path, well below PATH_MAX.
constexpr size_t kUpStepsPerOpen = 1000;

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The kernel's statx record. The C library's copy may predate the mount
// identifier, which is what tells a bind mount of the drive's own file system.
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
static_assert(sizeof(StatxRecord) == 256);
constexpr unsigned kStatxBasic = 0x7ff;  // STATX_BASIC_STATS
constexpr unsigned kStatxMountId = 0x1000;

// File systems whose directories count their subdirectories in the link
// count (two plus one per subdirectory): there a directory with two links has
// no subdirectory, which one stat of its entry tells without opening it.
bool link_count_tells_subdirectories(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x01021994:  // tmpfs
      return true;
    default:
      return false;
  }
}

// Where a directory lives: its file system, its mount and its inode.
struct Identity {
  dev_t device = 0;
  uint64_t mount = 0;
  bool has_mount = false;
  ino_t inode = 0;
  bool is_directory = false;
  uint32_t links = 0;
};

// Identifies the entry `name` of `dir_fd` (the directory itself for ""),
// never through a link.
bool identify_at(int dir_fd, const char* name, Identity& id) {
  StatxRecord sx;
  const int flags = (*name ? 0 : AT_EMPTY_PATH) | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
  if (::syscall(SYS_statx, dir_fd, name, flags, kStatxBasic | kStatxMountId, &sx) != 0) {
    if (errno != ENOSYS) return false;
    struct stat st;
    if (::fstatat(dir_fd, name, &st, flags) != 0) return false;
    id = Identity{
        st.st_dev, 0, false, st.st_ino, S_ISDIR(st.st_mode), static_cast<uint32_t>(st.st_nlink)};
    return true;
  }
  id.device = makedev(sx.dev_major, sx.dev_minor);
  id.has_mount = (sx.mask & kStatxMountId) != 0;
  id.mount = sx.mnt_id;
  id.inode = sx.ino;
  id.is_directory = S_ISDIR(sx.mode);
  id.links = sx.nlink;
  return true;
}

bool identify(int fd, Identity& id) { return identify_at(fd, "", id); }

int open_retrying(int dir_fd, const char* name) {
  int fd;
  do fd = ::openat(dir_fd, name, kOpenFlags);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Collects the output and hands it to the descriptor in large blocks.
class OutputBuffer {
 public:
  explicit OutputBuffer(int fd) : fd_(fd), data_(new char[kOutputBufferSize]) {}

  void append(const char* bytes, size_t size) {
    if (size > kOutputBufferSize - used_) {
      flush();
      if (size > kOutputBufferSize) {
        write_all(bytes, size);
        return;
      }
    }
    std::memcpy(data_.get() + used_, bytes, size);
    used_ += size;
  }
  void append(std::string_view text) { append(text.data(), text.size()); }

  // False once anything could not be written.
  bool flush() {
    if (used_ > 0) write_all(data_.get(), used_);
    used_ = 0;
    return ok_;
  }
  bool ok() const { return ok_; }

 private:
  void write_all(const char* bytes, size_t size) {
    while (ok_ && size > 0) {
      const ssize_t n = ::write(fd_, bytes, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        ok_ = false;
      } else {
        bytes += n;
        size -= static_cast<size_t>(n);
      }
    }
  }

  int fd_;
  std::unique_ptr<char[]> data_;
  size_t used_ = 0;
  bool ok_ = true;
};

// A subdirectory entry waiting to be visited. `key` holds the first eight
// bytes of the name, big-endian and zero-padded, so most comparisons of the
// byte-order sort never touch the names.
struct Child {
  uint64_t key;
  size_t offset;  // of the NUL-terminated name in the name pool
  size_t length;
};

// A directory on the current path whose subdirectories are being visited.
struct Level {
  int fd;          // -1 while closed to bound the descriptors in use
  bool reachable;  // false when it could not be reopened: children not entered
  ino_t inode;     // to recognise it when reopening
  size_t next;     // next child to visit, in the child pool
  size_t end;      // one past its last child
  size_t first;    // its first child; the pools are cut back to here on leaving
  size_t names_mark;
  size_t path_length;  // of its DOS path, trailing backslash included
};

class ListingWalk {
 public:
  ListingWalk(const Drive& drive, int start_fd, int out_fd)
      : start_fd_(start_fd), out_(out_fd), read_buffer_(new uint64_t[kReadBufferSize / 8]) {
    drive_id_.device = drive.device();
    Identity root;
    if (identify(drive.root_fd(), root) && root.device == drive.device()) {
      drive_id_.has_mount = root.has_mount;
      drive_id_.mount = root.mount;
    }
    leaves_by_links_ = link_count_tells_subdirectories(drive.root_fd());
    names_.reserve(64 * 1024);
    children_.reserve(4 * 1024);
  }

  ~ListingWalk() {
    for (const Level& level : levels_) {
      if (level.fd >= 0) ::close(level.fd);
    }
  }

  bool run(const std::string& start_path) {
    path_ = start_path;
    const int fd = open_retrying(start_fd_, ".");
    Identity id;
    if (fd < 0 || !identify(fd, id)) {
      if (fd >= 0) ::close(fd);
      write_header(false, 0);
    } else {
      enter(fd, id.inode);
    }
    while (!levels_.empty() && out_.ok()) visit_next();
    return out_.flush();
  }

 private:
  bool on_drive(const Identity& id) const {
    return id.device == drive_id_.device &&
           (!drive_id_.has_mount || !id.has_mount || id.mount == drive_id_.mount);
  }

  void visit_next() {
    const size_t depth = levels_.size() - 1;
    Level& level = levels_[depth];
    if (level.next == level.end) {
      leave();
      return;
    }
    const Child child = children_[level.next++];
    const char* name = names_.data() + child.offset;
    path_.resize(level.path_length);
    append_dos_name(name, child.length);
    path_ += '\\';
    if (!level.reachable) {
      write_header(false, 0);
      return;
    }
    if (leaves_by_links_) {
      // Most directories of a drive are leaves; one stat settles those.
      Identity id;
      if (!identify_at(level.fd, name, id)) {
        if (errno != ENOENT) write_header(false, 0);
        return;
      }
      if (!id.is_directory || !on_drive(id)) return;
      if (id.links == 2) {
        write_header(true, 0);
        return;
      }
    }
    const int fd = open_retrying(level.fd, name);
    if (fd < 0) {
      // Gone, or no longer a directory: nothing to list. Anything else
      // (permissions, no descriptor left) is listed but not entered.
      if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) write_header(false, 0);
      return;
    }
    Identity id;
    if (!identify(fd, id)) {
      ::close(fd);
      write_header(false, 0);
      return;
    }
    if (!id.is_directory || !on_drive(id)) {
      ::close(fd);  // a mount point: another file system is neither listed nor entered
      return;
    }
    enter(fd, id.inode);
  }

  // Lists the directory open as `fd` (its DOS path in path_) and, when it has
  // subdirectories, makes it the deepest level; otherwise closes it.
  void enter(int fd, ino_t inode) {
    const size_t first = children_.size();
    const size_t names_mark = names_.size();
    const bool readable = read_subdirectories(fd);
    const size_t count = children_.size() - first;
    write_header(readable, count);
    if (count == 0) {
      ::close(fd);
      return;
    }
    std::sort(children_.begin() + static_cast<ptrdiff_t>(first), children_.end(),
              [this](const Child& a, const Child& b) {
                if (a.key != b.key) return a.key < b.key;
                return std::strcmp(names_.data() + a.offset + 8, names_.data() + b.offset + 8) < 0;
              });
    levels_.push_back(
        Level{fd, true, inode, first, children_.size(), first, names_mark, path_.size()});
    if (levels_.size() > kOpenLevels) {
      Level& shallow = levels_[levels_.size() - 1 - kOpenLevels];
      if (shallow.fd >= 0) {
        ::close(shallow.fd);
        shallow.fd = -1;
      }
    }
  }

  // Leaves the deepest level and every finished level above it; the nearest
  // level with children still to visit gets its descriptor back if needed.
  void leave() {
    int carrier = -1;  // the open descriptor nearest above the level popped to
    size_t up = 0;     // levels between the two
    do {
      Level& done = levels_.back();
      children_.resize(done.first);
      names_.resize(done.names_mark);
      if (done.fd >= 0) {
        if (carrier >= 0) ::close(carrier);
        carrier = done.fd;
        up = 0;
      }
      levels_.pop_back();
      ++up;
    } while (!levels_.empty() && levels_.back().next == levels_.back().end);
    if (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.fd < 0 && level.reachable) reopen(carrier, up, levels_.size() - 1);
    }
    if (carrier >= 0) ::close(carrier);
  }

  // Gives level `depth` its descriptor again: `up` levels above `from` when
  // that is open, else by names down from the start directory. A directory
  // that moved or changed in the meantime is not found again.
  void reopen(int from, size_t up, size_t depth) {
    Level& level = levels_[depth];
    if (from >= 0) {
      const int fd = climb(from, up, depth);
      if (fd >= 0) {
        level.fd = fd;
        return;
      }
    }
    int fd = open_retrying(start_fd_, ".");
    for (size_t d = 0; fd >= 0; ++d) {
      Identity id;
      if (!identify(fd, id) || !id.is_directory || !on_drive(id) || id.inode != levels_[d].inode) {
        ::close(fd);
        fd = -1;
        break;
      }
      if (d == depth) break;
      const Child& child = children_[levels_[d].next - 1];
      const int next = open_retrying(fd, names_.data() + child.offset);
      ::close(fd);
      fd = next;
    }
    level.fd = fd;
    level.reachable = fd >= 0;
  }

  // Opens the directory `up` levels above `from` and checks that it is still
  // the one recorded for level `depth`.
  int climb(int from, size_t up, size_t depth) {
    std::string dots;
    int fd = from;
    while (up > 0) {
      const size_t steps = std::min(up, kUpStepsPerOpen);
      dots.clear();
      for (size_t i = 0; i < steps; ++i) dots += i == 0 ? ".." : "/..";
      const int next = open_retrying(fd, dots.c_str());
      if (fd != from) ::close(fd);
      if (next < 0) return -1;
      fd = next;
      up -= steps;
    }
    Identity id;
    if (!identify(fd, id) || !id.is_directory || !on_drive(id) ||
        id.inode != levels_[depth].inode) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  // Appends the subdirectories of the directory open as `fd` to the pools.
  // False, with nothing appended, when it could not be read to its end.
  bool read_subdirectories(int fd) {
    const size_t first = children_.size();
    const size_t names_mark = names_.size();
    char* const buffer = reinterpret_cast<char*>(read_buffer_.get());
    for (;;) {
      const long got = ::syscall(SYS_getdents64, fd, buffer, kReadBufferSize);
      if (got == 0) return true;
      if (got < 0) {
        if (errno == EINTR) continue;
        children_.resize(first);
        names_.resize(names_mark);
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
        add_child(name, std::strlen(name));
      }
    }
  }

  void add_child(const char* name, size_t length) {
    unsigned char head[8] = {};
    std::memcpy(head, name, std::min<size_t>(length, 8));
    uint64_t key = 0;
    for (unsigned char byte : head) key = (key << 8) | byte;
    children_.push_back(Child{key, names_.size(), length});
    // Padding keeps the tail comparison (from byte 8) inside the name pool.
    names_.insert(names_.end(), name, name + length);
    names_.insert(names_.end(), length < 8 ? 9 - length : 1, '\0');
  }

  void append_dos_name(const char* name, size_t length) {
    for (size_t i = 0; i < length; ++i) {
      if (breaks_dos_name(static_cast<unsigned char>(name[i]))) {
        path_ += dos_name(std::string_view(name, length));
        return;
      }
    }
    path_.append(name, length);
  }

  void write_header(bool readable, size_t subdirectories) {
    out_.append(" Directory of  ");
    out_.append(path_);
    out_.append("*.*\r\n");
    if (!readable) {
      out_.append("        Not readable\r\n");
      return;
    }
    // Right-aligned in nine columns, as the totals of a DOS listing are.
    char line[40];
    char* end = line + sizeof line;
    char* p = end;
    const char tail[] = " Dir(s)\r\n";
    p -= sizeof tail - 1;
    std::memcpy(p, tail, sizeof tail - 1);
    char* digits_end = p;
    do {
      *--p = static_cast<char>('0' + subdirectories % 10);
      subdirectories /= 10;
    } while (subdirectories > 0);
    while (digits_end - p < 9) *--p = ' ';
    out_.append(p, static_cast<size_t>(end - p));
  }

  const int start_fd_;
  Identity drive_id_;
  bool leaves_by_links_ = false;
  OutputBuffer out_;
  std::unique_ptr<uint64_t[]> read_buffer_;  // 8-byte aligned for the records
  std::vector<char> names_;                  // names of all pending children
  std::vector<Child> children_;              // pending children, level by level
  std::vector<Level> levels_;                // the current path, start first
  std::string path_;                         // DOS path of the directory at hand
};

}  // namespace

bool write_recursive_listing(const Drive& drive, int start_fd, const std::string& start_path,
                             int out_fd) {
  ListingWalk walk(drive, start_fd, out_fd);
  return walk.run(start_path);
}

}  // namespace voidscan
