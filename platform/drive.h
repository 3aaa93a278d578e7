// Drive C: on the host: one directory tree on one file system, with the
// process's current directory as the drive's current directory when it lies
// inside it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace voidscan {

class Drive {
 public:
  Drive() = default;
  Drive(Drive&&) = default;
  Drive& operator=(Drive&&) = default;

  // Opens the directory `host_root` as the drive's root. nullopt when it names
  // no directory.
  static std::optional<Drive> open(const std::string& host_root);

  int root_fd() const { return root_.get(); }
  dev_t device() const { return device_; }
  ino_t root_inode() const { return root_inode_; }
  const std::string& host_root() const { return host_root_; }

  // The drive's current directory: its identity, and its DOS components
  // below the root (none at the root).
  dev_t current_device() const { return current_device_; }
  ino_t current_inode() const { return current_inode_; }
  const std::vector<std::string>& current_components() const { return current_components_; }

 private:
  UniqueFd root_;
  dev_t device_ = 0;
  ino_t root_inode_ = 0;
  std::string host_root_;
  dev_t current_device_ = 0;
  ino_t current_inode_ = 0;
  std::vector<std::string> current_components_;
};

// The drive of this run: VOIDSCAN_DRIVE when set and not empty, else the
// mount point of the file system holding the current directory. nullopt with
// `refusal` set to the start-up message when VOIDSCAN_DRIVE names no directory.
std::optional<Drive> resolve_drive(std::string& refusal);

// The run's drive, installed once at start (and by tests).
Drive& drive();
void set_drive(Drive&& drive);

}  // namespace voidscan
