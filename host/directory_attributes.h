// What a directory is apart from its entries: its permission bits, owner,
// group, times and extended attributes (ACLs, security labels, user data),
// read from an open descriptor of the very directory, and set on one again.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

namespace voidscan {

class HostFileSystem;

struct ExtendedAttribute {
  std::string name;   // "user.origin", "system.posix_acl_default", ...
  std::string value;  // the bytes the kernel holds
};

struct DirectoryAttributes {
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;  // permission bits with setuid, setgid and sticky (07777)
  uid_t owner = 0;
  gid_t group = 0;
  int64_t atime_ns = 0;  // nanoseconds since the epoch
  int64_t mtime_ns = 0;
  std::vector<ExtendedAttribute> attributes;  // in the order the kernel lists them
  std::vector<std::string> unreadable;        // names listed but not readable by this user
};

// Nanoseconds since the epoch, of the wall clock.
int64_t wall_clock_ns();

// The attributes of the directory open as `fd` (a descriptor opened for
// reading, or O_PATH where the user may not read it). False, errno set, when
// the descriptor is no directory or cannot be looked at; an attribute that
// cannot be read is named in `unreadable`, not a failure.
bool read_directory_attributes(HostFileSystem& files, int fd, DirectoryAttributes& out);

// The names of the extended attributes of `fd` (see above); false, errno set.
bool list_extended_attributes(int fd, std::vector<std::string>& names);

// fsetxattr(2) and fremovexattr(2) on an open directory: 0 or the errno.
int set_extended_attribute(int fd, const ExtendedAttribute& attribute);
int remove_extended_attribute(int fd, const std::string& name);

// futimens(2) with both times in nanoseconds since the epoch (on an O_PATH
// descriptor, through the kernel's link to the open file): 0 or the errno.
int set_directory_times(int fd, int64_t atime_ns, int64_t mtime_ns);

}  // namespace voidscan
