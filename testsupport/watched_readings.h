// For tests: the host's own file system, telling a test when a thread other
// than the one that made it (one that reads ahead of a walk) reads a
// directory opened under a name that starts with a chosen prefix: once for
// each such name, right before its entries are first read
// (before_entries), and right after a read that reached their end
// (after_entries). A test changes the drive there, at a moment no walk can
// choose for itself.
#pragma once

#include <dirent.h>
#include <stddef.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "host/host_file_system.h"

namespace voidscan {

class WatchedReadings : public LinuxFileSystem {
 public:
  using Moment = std::function<void(int dir_fd, const std::string& name)>;

  explicit WatchedReadings(std::string prefix) : prefix_(std::move(prefix)) {}

  // Run on the reading thread; set before the walk starts.
  Moment before_entries;
  Moment after_entries;

  int open_at(int dir_fd, const char* name, int flags, mode_t mode) override {
    const int fd = LinuxFileSystem::open_at(dir_fd, name, flags, mode);
    if (fd >= 0 && std::strncmp(name, prefix_.c_str(), prefix_.size()) == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      names_[fd] = name;
    }
    return fd;
  }
  int close(int fd) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      names_.erase(fd);
    }
    return LinuxFileSystem::close(fd);
  }
  long read_entries(int dir_fd, void* buffer, size_t size) override {
    if (std::this_thread::get_id() == maker_)
      return LinuxFileSystem::read_entries(dir_fd, buffer, size);
    std::string name;
    if (before_entries && first_time(dir_fd, before_, name)) before_entries(dir_fd, name);
    const long got = LinuxFileSystem::read_entries(dir_fd, buffer, size);
    if (after_entries && reached_end(buffer, got) && first_time(dir_fd, after_, name)) {
      after_entries(dir_fd, name);
    }
    return got;
  }

 private:
  // Whether `dir_fd` was opened under a watched name not yet seen in `seen`.
  bool first_time(int dir_fd, std::set<std::string>& seen, std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = names_.find(dir_fd);
    if (it == names_.end() || !seen.insert(it->second).second) return false;
    name = it->second;
    return true;
  }
  // A read that found nothing more, or, on a file system that marks the end
  // of a directory (ext4), one whose last record carries the end mark: the
  // reader asks for nothing more after either.
  static bool reached_end(const void* buffer, long got) {
    if (got == 0) return true;
    if (got < 0) return false;
    const char* records = static_cast<const char*>(buffer);
    long at = 0;
    for (;;) {
      uint16_t length;
      std::memcpy(&length, records + at + offsetof(dirent64, d_reclen), sizeof length);
      if (length == 0 || at + length >= got) break;
      at += length;
    }
    int64_t next;
    std::memcpy(&next, records + at + offsetof(dirent64, d_off), sizeof next);
    return next == INT64_MAX;
  }

  const std::string prefix_;
  const std::thread::id maker_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::map<int, std::string> names_;
  std::set<std::string> before_;
  std::set<std::string> after_;
};

}  // namespace voidscan
