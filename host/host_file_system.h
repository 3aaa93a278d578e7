// The one way into the host's file system. Everything that reads a
// directory, opens, stats, writes, renames or removes a file asks the
// HostFileSystem it was given; LinuxFileSystem is the one implementation.
// A test may hand over a HostFileSystem that changes the drive between two
// calls, to show what the program does when the disk moves under it.
//
// The calls keep the host's own shape: a descriptor or 0 on success, -1 with
// errno set on failure; directories are always named relative to an open
// directory descriptor.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "host/file_identity.h"

namespace voidscan {

class HostFileSystem {
 public:
  virtual ~HostFileSystem() = default;

  // openat(2).
  virtual int open_at(int dir_fd, const char* name, int flags, mode_t mode = 0) = 0;
  // close(2); a descriptor below 0 is left alone and gives 0.
  virtual int close(int fd) = 0;
  // fcntl(2) F_DUPFD_CLOEXEC: another descriptor of the same open file,
  // which shares its position.
  virtual int duplicate(int fd) = 0;
  // fstatat(2); `name` "" with AT_EMPTY_PATH in `flags` is the open file itself.
  virtual int stat_at(int dir_fd, const char* name, struct stat* st, int flags) = 0;
  // fstat(2).
  virtual int stat_open(int fd, struct stat* st) = 0;
  // identify_at (statx): the file system, mount, inode and stamps of an entry.
  virtual bool identify_at(int dir_fd, const char* name, Identity& id) = 0;
  // The directory `path` ("/" between host names) below `dir_fd`, opened in
  // one resolution that follows no link, crosses no mount and never leaves
  // `dir_fd` (openat2 with RESOLVE_BENEATH, RESOLVE_NO_SYMLINKS and
  // RESOLVE_NO_XDEV). -1 with ENOSYS where the host has no such open.
  virtual int open_directory_beneath(int dir_fd, const char* path) = 0;
  // The same for an open file.
  bool identify(int fd, Identity& id) { return identify_at(fd, "", id); }
  // getdents64(2): the next directory records of `dir_fd` into `buffer`;
  // 0 at the end.
  virtual long read_entries(int dir_fd, void* buffer, size_t size) = 0;
  // read(2), pread(2), write(2), pwrite(2), lseek(2), ftruncate(2), fsync(2).
  virtual long read(int fd, void* buffer, size_t size) = 0;
  virtual long read_at(int fd, void* buffer, size_t size, off_t offset) = 0;
  virtual long write(int fd, const void* data, size_t size) = 0;
  virtual long write_at(int fd, const void* data, size_t size, off_t offset) = 0;
  virtual off_t seek(int fd, off_t offset, int whence) = 0;
  virtual int truncate(int fd, off_t length) = 0;
  virtual int sync(int fd) = 0;
  // mkdirat(2), unlinkat(2) (AT_REMOVEDIR removes a directory), renameat2(2).
  virtual int make_directory_at(int dir_fd, const char* name, mode_t mode) = 0;
  virtual int unlink_at(int dir_fd, const char* name, int flags) = 0;
  virtual int rename_at(int from_dir, const char* from, int to_dir, const char* to,
                        unsigned flags) = 0;
  // linkat(2), fchmod(2), fchown(2).
  virtual int link_at(int from_dir, const char* from, int to_dir, const char* to, int flags) = 0;
  virtual int change_mode(int fd, mode_t mode) = 0;
  virtual int change_owner(int fd, uid_t owner, gid_t group) = 0;
  // faccessat(2) with the effective user and groups (AT_EACCESS): 0 when the
  // kernel grants `mode` (W_OK, X_OK, ...) on the entry `name` of `dir_fd`.
  virtual int access_at(int dir_fd, const char* name, int mode) = 0;
  // realpath(3): `path` with every link, "." and ".." resolved; false, errno
  // set, when it leads nowhere.
  virtual bool real_path(const char* path, std::string& resolved) = 0;
};

// The host's own file system, straight through to the kernel. It holds no
// state, so one instance serves any number of runs and threads.
class LinuxFileSystem : public HostFileSystem {
 public:
  int open_at(int dir_fd, const char* name, int flags, mode_t mode = 0) override;
  int close(int fd) override;
  int duplicate(int fd) override;
  int stat_at(int dir_fd, const char* name, struct stat* st, int flags) override;
  int stat_open(int fd, struct stat* st) override;
  bool identify_at(int dir_fd, const char* name, Identity& id) override;
  int open_directory_beneath(int dir_fd, const char* path) override;
  long read_entries(int dir_fd, void* buffer, size_t size) override;
  long read(int fd, void* buffer, size_t size) override;
  long read_at(int fd, void* buffer, size_t size, off_t offset) override;
  long write(int fd, const void* data, size_t size) override;
  long write_at(int fd, const void* data, size_t size, off_t offset) override;
  off_t seek(int fd, off_t offset, int whence) override;
  int truncate(int fd, off_t length) override;
  int sync(int fd) override;
  int make_directory_at(int dir_fd, const char* name, mode_t mode) override;
  int unlink_at(int dir_fd, const char* name, int flags) override;
  int rename_at(int from_dir, const char* from, int to_dir, const char* to,
                unsigned flags) override;
  int link_at(int from_dir, const char* from, int to_dir, const char* to, int flags) override;
  int change_mode(int fd, mode_t mode) override;
  int change_owner(int fd, uid_t owner, gid_t group) override;
  int access_at(int dir_fd, const char* name, int mode) override;
  bool real_path(const char* path, std::string& resolved) override;
};

}  // namespace voidscan
