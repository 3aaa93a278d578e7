// For tests: the host's own file system with a hook that runs before every
// call, so that a test can change the drive at exactly the moment the
// program looks at it or is about to act on it (a file that appears between
// the two stages of the emptiness test, or between the listing and the
// removal). It can also make chosen calls fail with a chosen errno, as a
// full, read-only or failing disk would, and keeps a record of the calls it
// saw. Only the calls of the thread that made it are hooked, failed and
// recorded: those of another thread (the read-ahead of a pass) go straight
// through, so that the hook never runs beside the code it changes the drive
// under, and what fails is what the thread under test asked for.
#pragma once

#include <errno.h>

#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "host/host_file_system.h"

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
    // For a call on an open descriptor: the name or path it was opened
    // under by this file system ("" where it was not).
    std::string_view file = {};
  };
  // A call to fail: the `nth` call of kind `call` ("write", "open_at", ...),
  // counting only those whose entry name, or the name their descriptor was
  // opened under, is `name` (any when empty), fails with `error`; so do the
  // `count` - 1 matching calls after it (every one after it when 0). The
  // failing call is not made. With `partial` 0 or more, the first of them,
  // when a write, instead writes its first `partial` bytes and returns their
  // count, as a disk with only that much room left does; the rest fail.
  struct Fault {
    std::string call;
    int error = 0;
    int nth = 1;
    std::string name = {};
    int count = 1;
    long partial = -1;
  };
  // One call as recorded: what Call holds, with `failed` the errno it was
  // made to fail with (0 when it went to the host).
  struct Seen {
    std::string call;
    int dir_fd;
    std::string name;
    int flags;
    std::string file;
    int failed;
  };
  std::function<void(const Call&)> before;
  // False: the host has no one-resolution open of a path (as an old kernel),
  // so that callers take their other way.
  bool opens_beneath = true;

  void fail(Fault fault) { faults_.push_back({std::move(fault), 0}); }
  // Every call goes to the host again (the faults asked for are dropped).
  void heal() { faults_.clear(); }
  // The calls made so far, oldest first; and those of kind `call`.
  const std::vector<Seen>& calls() const { return seen_; }
  std::vector<Seen> calls(std::string_view call) const {
    std::vector<Seen> kind;
    for (const Seen& seen : seen_) {
      if (seen.call == call) kind.push_back(seen);
    }
    return kind;
  }
  // How many faults were met, over all the faults asked for.
  int failures() const { return failures_; }

  int open_at(int dir_fd, const char* name, int flags, mode_t mode = 0) override {
    if (fails({"open_at", dir_fd, name, flags})) return -1;
    return opened(LinuxFileSystem::open_at(dir_fd, name, flags, mode), name);
  }
  int close(int fd) override {
    if (fails({"close", fd})) return -1;
    if (mine()) files_.erase(fd);
    return LinuxFileSystem::close(fd);
  }
  int duplicate(int fd) override {
    if (fails({"duplicate", fd})) return -1;
    // Only the owning thread reads the names: the read-ahead threads
    // duplicate descriptors too.
    std::string name;
    if (mine()) {
      const auto file = files_.find(fd);
      if (file != files_.end()) name = file->second;
    }
    return opened(LinuxFileSystem::duplicate(fd), name);
  }
  int stat_at(int dir_fd, const char* name, struct stat* st, int flags) override {
    if (fails({"stat_at", dir_fd, name, flags})) return -1;
    return LinuxFileSystem::stat_at(dir_fd, name, st, flags);
  }
  int stat_open(int fd, struct stat* st) override {
    if (fails({"stat_open", fd})) return -1;
    return LinuxFileSystem::stat_open(fd, st);
  }
  bool identify_at(int dir_fd, const char* name, Identity& id) override {
    if (fails({"identify_at", dir_fd, name})) return false;
    return LinuxFileSystem::identify_at(dir_fd, name, id);
  }
  long read_entries(int dir_fd, void* buffer, size_t size) override {
    if (fails({"read_entries", dir_fd})) return -1;
    return LinuxFileSystem::read_entries(dir_fd, buffer, size);
  }
  long read(int fd, void* buffer, size_t size) override {
    if (fails({"read", fd})) return -1;
    return LinuxFileSystem::read(fd, buffer, size);
  }
  long read_at(int fd, void* buffer, size_t size, off_t offset) override {
    if (fails({"read_at", fd})) return -1;
    return LinuxFileSystem::read_at(fd, buffer, size, offset);
  }
  long write(int fd, const void* data, size_t size) override {
    if (fails({"write", fd})) return -1;
    return LinuxFileSystem::write(fd, data, room_for(size));
  }
  long write_at(int fd, const void* data, size_t size, off_t offset) override {
    if (fails({"write_at", fd})) return -1;
    return LinuxFileSystem::write_at(fd, data, room_for(size), offset);
  }
  off_t seek(int fd, off_t offset, int whence) override {
    if (fails({"seek", fd})) return -1;
    return LinuxFileSystem::seek(fd, offset, whence);
  }
  int truncate(int fd, off_t length) override {
    if (fails({"truncate", fd})) return -1;
    return LinuxFileSystem::truncate(fd, length);
  }
  int sync(int fd) override {
    if (fails({"sync", fd})) return -1;
    return LinuxFileSystem::sync(fd);
  }
  int make_directory_at(int dir_fd, const char* name, mode_t mode) override {
    if (fails({"make_directory_at", dir_fd, name})) return -1;
    return LinuxFileSystem::make_directory_at(dir_fd, name, mode);
  }
  int unlink_at(int dir_fd, const char* name, int flags) override {
    if (fails({"unlink_at", dir_fd, name, flags})) return -1;
    return LinuxFileSystem::unlink_at(dir_fd, name, flags);
  }
  int open_directory_beneath(int dir_fd, const char* path) override {
    if (fails({"open_directory_beneath", dir_fd, path})) return -1;
    if (!opens_beneath) {
      errno = ENOSYS;
      return -1;
    }
    return opened(LinuxFileSystem::open_directory_beneath(dir_fd, path), path);
  }
  int rename_at(int from_dir, const char* from, int to_dir, const char* to,
                unsigned flags) override {
    if (fails({"rename_at", from_dir, from, static_cast<int>(flags)})) return -1;
    return LinuxFileSystem::rename_at(from_dir, from, to_dir, to, flags);
  }
  int link_at(int from_dir, const char* from, int to_dir, const char* to, int flags) override {
    if (fails({"link_at", from_dir, from, flags})) return -1;
    return LinuxFileSystem::link_at(from_dir, from, to_dir, to, flags);
  }
  int change_mode(int fd, mode_t mode) override {
    if (fails({"change_mode", fd})) return -1;
    return LinuxFileSystem::change_mode(fd, mode);
  }
  int change_owner(int fd, uid_t owner, gid_t group) override {
    if (fails({"change_owner", fd})) return -1;
    return LinuxFileSystem::change_owner(fd, owner, group);
  }
  int access_at(int dir_fd, const char* name, int mode) override {
    if (fails({"access_at", dir_fd, name, mode})) return -1;
    return LinuxFileSystem::access_at(dir_fd, name, mode);
  }
  bool real_path(const char* path, std::string& resolved) override {
    if (fails({"real_path", -1, path})) return false;
    return LinuxFileSystem::real_path(path, resolved);
  }

 private:
  struct Planned {
    Fault fault;
    int matched;  // matching calls seen so far
  };

  // How much of a write of `size` bytes goes to the host: all of it, but
  // for the short write a fault asked for.
  size_t room_for(size_t size) {
    const long room = short_write_;
    short_write_ = -1;
    return room >= 0 && static_cast<size_t>(room) < size ? static_cast<size_t>(room) : size;
  }

  bool mine() const { return std::this_thread::get_id() == owner_; }

  // Runs the hook for `call`, records it and tells whether it is to fail;
  // errno is then set to the fault's error.
  bool fails(Call call) {
    if (!mine()) return false;
    short_write_ = -1;
    const auto file = files_.find(call.dir_fd);
    if (file != files_.end()) call.file = file->second;
    if (before) before(call);
    int error = 0;
    for (Planned& planned : faults_) {
      const Fault& fault = planned.fault;
      if (fault.call != call.call) continue;
      if (!fault.name.empty() && fault.name != call.name && fault.name != call.file) continue;
      const int index = ++planned.matched;
      if (index < fault.nth || (fault.count > 0 && index >= fault.nth + fault.count)) continue;
      if (index == fault.nth && fault.partial >= 0 && call.call.starts_with("write")) {
        short_write_ = fault.partial;
        continue;
      }
      if (error == 0) error = fault.error;
    }
    seen_.push_back({std::string(call.call), call.dir_fd, std::string(call.name), call.flags,
                     std::string(call.file), error});
    if (error == 0) return false;
    ++failures_;
    errno = error;
    return true;
  }
  // Notes the name that descriptor `fd` (when one) was opened under.
  int opened(int fd, std::string_view name) {
    if (fd >= 0 && mine()) files_[fd] = std::string(name);
    return fd;
  }

  const std::thread::id owner_ = std::this_thread::get_id();
  std::vector<Planned> faults_;
  std::vector<Seen> seen_;
  std::unordered_map<int, std::string> files_;
  int failures_ = 0;
  long short_write_ = -1;  // the room the next write has, when cut short
};

}  // namespace voidscan
