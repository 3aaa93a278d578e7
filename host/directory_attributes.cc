/*
 * Takes a snapshot of a directory through an open descriptor and writes attributes and times back.
 * A read checks the stat result first, then lists the attribute names, then fetches each value.
 * Listing, fetching and setting times first ask whether the descriptor is O_PATH, and if so go
 * through its /proc/self/fd link. The two readers return false and leave the reason in errno,
 * while the setters return the errno itself.
 */
#include "host/directory_attributes.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <string_view>

#include "host/host_file_system.h"

namespace voidscan {

namespace {

// Where a descriptor opened with O_PATH cannot take the attribute calls, the
// kernel's own link to the open file stands for it: the very file the
// descriptor holds, never a name looked up again.
std::string fd_link(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A failed F_GETFL counts as not path-only, so the caller goes on to the plain descriptor call and
// gets its error from there.
bool is_path_only(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_PATH) != 0;
}

ssize_t list_names(int fd, bool path_only, char* buffer, size_t size) {
  if (path_only) return ::listxattr(fd_link(fd).c_str(), buffer, size);
  return ::flistxattr(fd, buffer, size);
}

ssize_t get_value(int fd, bool path_only, const char* name, void* buffer, size_t size) {
  if (path_only) return ::getxattr(fd_link(fd).c_str(), name, buffer, size);
  return ::fgetxattr(fd, name, buffer, size);
}

int64_t nanoseconds(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + static_cast<int64_t>(t.tv_nsec);
}

timespec from_nanoseconds(int64_t ns) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(ns / 1000000000);
  t.tv_nsec = static_cast<long>(ns % 1000000000);
  // Division truncates toward zero, so a time before the epoch leaves a negative remainder, while
  // tv_nsec must lie in 0..999999999. For example, -1 gives 0 s and -1 ns, which becomes -1 s and
  // 999999999 ns.
  if (t.tv_nsec < 0) {
    t.tv_nsec += 1000000000;
    t.tv_sec -= 1;
  }
  return t;
}

}  // namespace

int64_t wall_clock_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

bool list_extended_attributes(int fd, std::vector<std::string>& names) {
  names.clear();
  const bool path_only = is_path_only(fd);
  // Most directories have none: one call with a small buffer tells.
  char small[512];
  ssize_t got = list_names(fd, path_only, small, sizeof small);
  std::string buffer;
  if (got < 0 && errno == ERANGE) {
    // The list can grow between the call that asks its size and the one that reads it, so ERANGE
    // measures again. Any other error leaves the loop with `got` negative for the check below.
    for (;;) {
      const ssize_t need = list_names(fd, path_only, nullptr, 0);
      if (need < 0) return false;
      // A size of 0 would ask for the length again instead of reading, so the extra byte keeps the
      // buffer non-empty even when `need` is 0.
      buffer.resize(static_cast<size_t>(need) + 1);
      got = list_names(fd, path_only, buffer.data(), buffer.size());
      if (got >= 0 || errno != ERANGE) break;
    }
  } else if (got >= 0) {
    buffer.assign(small, static_cast<size_t>(got));
  }
  if (got < 0) {
    // A file system without extended attributes has none to tell.
    return errno == ENOTSUP;
  }
  buffer.resize(static_cast<size_t>(got));
  size_t start = 0;
  // Each name ends in a NUL: "user.a\0user.b\0" is 14 bytes, giving names at 0 to 6 and 7 to 13,
  // then `start` is 14 and the loop ends.
  while (start < buffer.size()) {
    size_t end = buffer.find('\0', start);
    if (end == std::string::npos) end = buffer.size();
    if (end > start) names.emplace_back(buffer, start, end - start);
    start = end + 1;
  }
  return true;
}

bool read_directory_attributes(HostFileSystem& files, int fd, DirectoryAttributes& out) {
  struct stat st {};
  if (files.stat_open(fd, &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  out.device = st.st_dev;
  out.inode = st.st_ino;
  out.mode = st.st_mode & 07777;
  out.owner = st.st_uid;
  out.group = st.st_gid;
  out.atime_ns = nanoseconds(st.st_atim);
  out.mtime_ns = nanoseconds(st.st_mtim);
  out.attributes.clear();
  out.unreadable.clear();
  std::vector<std::string> names;
  if (!list_extended_attributes(fd, names)) {
    // The names themselves cannot be read: say so rather than claim none.
    out.unreadable.push_back("*");
    return true;
  }
  const bool path_only = is_path_only(fd);
  for (std::string& name : names) {
    std::string value(256, '\0');
    ssize_t got = get_value(fd, path_only, name.c_str(), value.data(), value.size());
    // A value longer than 256 bytes is measured and read again, as often as it grows in between.
    while (got < 0 && errno == ERANGE) {
      const ssize_t need = get_value(fd, path_only, name.c_str(), nullptr, 0);
      if (need < 0) break;
      value.resize(static_cast<size_t>(need) + 1);
      got = get_value(fd, path_only, name.c_str(), value.data(), value.size());
    }
    if (got < 0) {
      // ENODATA means the attribute was removed after the names were listed, so it belongs in
      // neither list.
      if (errno != ENODATA) out.unreadable.push_back(std::move(name));
      continue;
    }
    value.resize(static_cast<size_t>(got));
    out.attributes.push_back({std::move(name), std::move(value)});
  }
  return true;
}

int set_extended_attribute(int fd, const ExtendedAttribute& attribute) {
  return ::fsetxattr(fd, attribute.name.c_str(), attribute.value.data(), attribute.value.size(),
                     0) == 0
             ? 0
             : errno;
}

int remove_extended_attribute(int fd, const std::string& name) {
  return ::fremovexattr(fd, name.c_str()) == 0 ? 0 : errno;
}

int set_directory_times(int fd, int64_t atime_ns, int64_t mtime_ns) {
  const timespec times[2] = {from_nanoseconds(atime_ns), from_nanoseconds(mtime_ns)};
  if (is_path_only(fd))
    return ::utimensat(AT_FDCWD, fd_link(fd).c_str(), times, 0) == 0 ? 0 : errno;
  return ::futimens(fd, times) == 0 ? 0 : errno;
}

}  // namespace voidscan
