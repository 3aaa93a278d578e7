// Drive C: on the host: one directory tree on one file system, with the
// process's current directory as the drive's current directory when it lies
// inside it.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/file_identity.h"
#include "host/unique_fd.h"

namespace voidscan {
class HostFileSystem;
}

namespace voidscan {

class Drive {
 public:
  Drive() = default;
  Drive(Drive&&) = default;
  Drive& operator=(Drive&&) = default;

  // Opens the directory `host_root` of `files` as the drive's root. nullopt
  // when it names no directory.
  static std::optional<Drive> open(HostFileSystem& files, const std::string& host_root);

  int root_fd() const { return root_.get(); }
  dev_t device() const { return device_; }
  ino_t root_inode() const { return root_inode_; }
  const std::string& host_root() const { return host_root_; }
  // The effective user the drive was opened as: the owner of every file the
  // run writes. The program never changes its user, so it is asked once.
  uid_t user() const { return user_; }
  // Whether `id` lies on the drive: its file system and the root's mount (a
  // bind mount of the same file system is another mount).
  bool holds(const Identity& id) const {
    return id.device == device_ && (!has_mount_ || !id.has_mount || id.mount == mount_);
  }

  // The drive's current directory: its identity, and its DOS components
  // below the root (none at the root). The identity is that of the
  // process's current directory whenever that lies on the drive's file
  // system, however it was reached, so it is never removed.
  dev_t current_device() const { return current_device_; }
  ino_t current_inode() const { return current_inode_; }
  const std::vector<std::string>& current_components() const { return current_components_; }

 private:
  UniqueFd root_;
  dev_t device_ = 0;
  ino_t root_inode_ = 0;
  uint64_t mount_ = 0;
  bool has_mount_ = false;
  uid_t user_ = ::geteuid();
  std::string host_root_;
  dev_t current_device_ = 0;
  ino_t current_inode_ = 0;
  std::vector<std::string> current_components_;
};

// The drive of this run: VOIDSCAN_DRIVE when set and not empty, else the
// mount point of the file system holding the current directory. nullopt with
// `refusal` set to the start-up message when VOIDSCAN_DRIVE names no directory.
std::optional<Drive> resolve_drive(HostFileSystem& files, std::string& refusal);

// `text` as it may be shown on a terminal: each control byte (below 20h,
// 7Fh, a C1 control, a byte of no whole UTF-8 character) as \xHH, a
// backslash as \\; everything else as it is.
std::string shown_escaped(std::string_view text);

}  // namespace voidscan
