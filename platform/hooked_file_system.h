// For tests: the host's own file system with a hook that runs before every
// call, so that a test can change the drive at exactly the moment the
// program looks at it or is about to act on it (a file that appears between
// the two stages of the emptiness test, or between the listing and the
// removal). Only the calls of the thread that made it are hooked: those of
// another thread (the read-ahead of a pass) go straight through, so that the
// hook never runs beside the code it changes the drive under.
#pragma once

#include <errno.h>

#include <functional>
#include <string_view>
#include <thread>

#include "platform/host_file_system.h"

namespace voidscan {

class HookedFileSystem : public LinuxFileSystem {
 public:
  // One call about to be made: its name ("unlink_at", "open_at", ...), and
  // the directory, entry name and flags where it has them (-1, "" and 0
  // where not).
  struct Call {
    Call(std::string_view call_name, int dir = -1, std::string_view entry = {}, int call_flags = 0)
        : call(call_name), dir_fd(dir), name(entry), flags(call_flags) {}
    std::string_view call;
    int dir_fd;
    std::string_view name;
    int flags;
  };
  std::function<void(const Call&)> before;
  // False: the host has no one-resolution open of a path (as an old kernel),
  // so that callers take their other way.
  bool opens_beneath = true;

  int open_at(int dir_fd, const char* name, int flags, mode_t mode = 0) override {
    note({"open_at", dir_fd, name, flags});
    return LinuxFileSystem::open_at(dir_fd, name, flags, mode);
  }
  int close(int fd) override {
    note({"close", fd});
    return LinuxFileSystem::close(fd);
  }
  int duplicate(int fd) override {
    note({"duplicate", fd});
    return LinuxFileSystem::duplicate(fd);
  }
  int stat_at(int dir_fd, const char* name, struct stat* st, int flags) override {
    note({"stat_at", dir_fd, name, flags});
    return LinuxFileSystem::stat_at(dir_fd, name, st, flags);
  }
  int stat_open(int fd, struct stat* st) override {
    note({"stat_open", fd});
    return LinuxFileSystem::stat_open(fd, st);
  }
  bool identify_at(int dir_fd, const char* name, Identity& id) override {
    note({"identify_at", dir_fd, name});
    return LinuxFileSystem::identify_at(dir_fd, name, id);
  }
  long read_entries(int dir_fd, void* buffer, size_t size) override {
    note({"read_entries", dir_fd});
    return LinuxFileSystem::read_entries(dir_fd, buffer, size);
  }
  long read(int fd, void* buffer, size_t size) override {
    note({"read", fd});
    return LinuxFileSystem::read(fd, buffer, size);
  }
  long read_at(int fd, void* buffer, size_t size, off_t offset) override {
    note({"read_at", fd});
    return LinuxFileSystem::read_at(fd, buffer, size, offset);
  }
  long write(int fd, const void* data, size_t size) override {
    note({"write", fd});
    return LinuxFileSystem::write(fd, data, size);
  }
  long write_at(int fd, const void* data, size_t size, off_t offset) override {
    note({"write_at", fd});
    return LinuxFileSystem::write_at(fd, data, size, offset);
  }
  off_t seek(int fd, off_t offset, int whence) override {
    note({"seek", fd});
    return LinuxFileSystem::seek(fd, offset, whence);
  }
  int truncate(int fd, off_t length) override {
    note({"truncate", fd});
    return LinuxFileSystem::truncate(fd, length);
  }
  int sync(int fd) override {
    note({"sync", fd});
    return LinuxFileSystem::sync(fd);
  }
  int make_directory_at(int dir_fd, const char* name, mode_t mode) override {
    note({"make_directory_at", dir_fd, name});
    return LinuxFileSystem::make_directory_at(dir_fd, name, mode);
  }
  int unlink_at(int dir_fd, const char* name, int flags) override {
    note({"unlink_at", dir_fd, name, flags});
    return LinuxFileSystem::unlink_at(dir_fd, name, flags);
  }
  int open_directory_beneath(int dir_fd, const char* path) override {
    note({"open_directory_beneath", dir_fd, path});
    if (!opens_beneath) {
      errno = ENOSYS;
      return -1;
    }
    return LinuxFileSystem::open_directory_beneath(dir_fd, path);
  }
  int rename_at(int from_dir, const char* from, int to_dir, const char* to,
                unsigned flags) override {
    note({"rename_at", from_dir, from, static_cast<int>(flags)});
    return LinuxFileSystem::rename_at(from_dir, from, to_dir, to, flags);
  }
  int link_at(int from_dir, const char* from, int to_dir, const char* to, int flags) override {
    note({"link_at", from_dir, from, flags});
    return LinuxFileSystem::link_at(from_dir, from, to_dir, to, flags);
  }
  int change_mode(int fd, mode_t mode) override {
    note({"change_mode", fd});
    return LinuxFileSystem::change_mode(fd, mode);
  }
  int change_owner(int fd, uid_t owner, gid_t group) override {
    note({"change_owner", fd});
    return LinuxFileSystem::change_owner(fd, owner, group);
  }
  bool real_path(const char* path, std::string& resolved) override {
    note({"real_path", -1, path});
    return LinuxFileSystem::real_path(path, resolved);
  }

 private:
  void note(const Call& call) {
    if (std::this_thread::get_id() == owner_ && before) before(call);
  }

  const std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace voidscan
