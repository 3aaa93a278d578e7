#include "host/host_file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace voidscan {

namespace {

// A directory opened to be read is opened without moving its access time
// where the kernel allows it (the user owns it, or may override that): the
// program's own listing of the tree is no use of it, and a journal of
// removals must record the access time the directory had, not the run's.
// Elsewhere the kernel refuses O_NOATIME with EPERM, and the open is made
// without it.
bool reads_a_directory(int flags) {
  return (flags & O_DIRECTORY) != 0 && (flags & O_PATH) == 0 && (flags & O_ACCMODE) == O_RDONLY;
}

}  // namespace

int LinuxFileSystem::open_at(int dir_fd, const char* name, int flags, mode_t mode) {
  if (reads_a_directory(flags)) {
    const int fd = ::openat(dir_fd, name, flags | O_NOATIME, mode);
    if (fd >= 0 || errno != EPERM) return fd;
  }
  return ::openat(dir_fd, name, flags, mode);
}

int LinuxFileSystem::close(int fd) { return fd < 0 ? 0 : ::close(fd); }

int LinuxFileSystem::duplicate(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

int LinuxFileSystem::stat_at(int dir_fd, const char* name, struct stat* st, int flags) {
  return ::fstatat(dir_fd, name, st, flags);
}

int LinuxFileSystem::stat_open(int fd, struct stat* st) { return ::fstat(fd, st); }

bool LinuxFileSystem::identify_at(int dir_fd, const char* name, Identity& id) {
  return voidscan::identify_at(dir_fd, name, id);
}

int LinuxFileSystem::open_directory_beneath(int dir_fd, const char* path) {
#ifdef SYS_openat2
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
  int fd;
  how.flags |= O_NOATIME;
  do fd = static_cast<int>(::syscall(SYS_openat2, dir_fd, path, &how, sizeof how));
  while (fd < 0 && errno == EINTR);
  if (fd >= 0 || errno != EPERM) return fd;
  how.flags &= ~static_cast<uint64_t>(O_NOATIME);
  do fd = static_cast<int>(::syscall(SYS_openat2, dir_fd, path, &how, sizeof how));
  while (fd < 0 && errno == EINTR);
  return fd;
#else
  (void)dir_fd;
  (void)path;
  errno = ENOSYS;
  return -1;
#endif
}

long LinuxFileSystem::read_entries(int dir_fd, void* buffer, size_t size) {
  return ::getdents64(dir_fd, buffer, size);
}

long LinuxFileSystem::read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }

long LinuxFileSystem::read_at(int fd, void* buffer, size_t size, off_t offset) {
  return ::pread(fd, buffer, size, offset);
}

long LinuxFileSystem::write(int fd, const void* data, size_t size) {
  return ::write(fd, data, size);
}

long LinuxFileSystem::write_at(int fd, const void* data, size_t size, off_t offset) {
  return ::pwrite(fd, data, size, offset);
}

off_t LinuxFileSystem::seek(int fd, off_t offset, int whence) {
  return ::lseek(fd, offset, whence);
}

int LinuxFileSystem::truncate(int fd, off_t length) { return ::ftruncate(fd, length); }

int LinuxFileSystem::sync(int fd) { return ::fsync(fd); }

int LinuxFileSystem::make_directory_at(int dir_fd, const char* name, mode_t mode) {
  return ::mkdirat(dir_fd, name, mode);
}

int LinuxFileSystem::unlink_at(int dir_fd, const char* name, int flags) {
  return ::unlinkat(dir_fd, name, flags);
}

int LinuxFileSystem::rename_at(int from_dir, const char* from, int to_dir, const char* to,
                               unsigned flags) {
  return ::renameat2(from_dir, from, to_dir, to, flags);
}

int LinuxFileSystem::link_at(int from_dir, const char* from, int to_dir, const char* to,
                             int flags) {
  return ::linkat(from_dir, from, to_dir, to, flags);
}

int LinuxFileSystem::change_mode(int fd, mode_t mode) { return ::fchmod(fd, mode); }

int LinuxFileSystem::change_owner(int fd, uid_t owner, gid_t group) {
  return ::fchown(fd, owner, group);
}

int LinuxFileSystem::access_at(int dir_fd, const char* name, int mode) {
  return ::faccessat(dir_fd, name, mode, AT_EACCESS);
}

bool LinuxFileSystem::real_path(const char* path, std::string& resolved) {
  char* found = ::realpath(path, nullptr);
  if (found == nullptr) return false;
  resolved = found;
  ::free(found);
  return true;
}

}  // namespace voidscan
