// Directories of the drive reached by name: the one rule of what may be
// entered, read or removed below (a directory, never through a link, on the
// drive's own file system and mount, never the root of another mount), the
// one open that applies it, and the one confirmation that a name still
// leads to the very directory it led to before.
#pragma once

#include <fcntl.h>

#include "drive/drive.h"
#include "host/file_identity.h"
#include "host/unique_fd.h"

namespace voidscan {

class HostFileSystem;

// Whether `id` is a directory of the drive `drive` (anything that tells by
// `holds` what lies on the drive) that may be entered: a directory, on the
// drive's file system and mount, not the root of a mount.
template <typename OnDrive>
bool is_drive_directory(const OnDrive& drive, const Identity& id) {
  return id.is_directory && !id.mount_root && drive.holds(id);
}

// Why a directory of the drive was not opened.
enum class DirectoryRefusal {
  kNone,
  kNotOpened,      // the host refused the open (its errno: ENOENT, ENOTDIR for a link, ...)
  kNotIdentified,  // opened, but the host told nothing of it (its errno)
  kOffDrive,       // another file system, another mount, or a mount root (EXDEV)
};

// A directory opened by `open_drive_directory`: its descriptor and identity,
// or why there is none, with the errno that says so.
struct DriveDirectory {
  UniqueFd fd;
  Identity id;
  DirectoryRefusal refusal = DirectoryRefusal::kNone;
  int error = 0;
  bool valid() const { return refusal == DirectoryRefusal::kNone; }
};

// The entry `name` of `parent_fd` opened as a directory, never through a
// link; a descriptor, or -1 with errno set. Nothing is confirmed of what was
// opened: a caller that does not go on through `open_drive_directory`
// confirms it by its identity before it acts on it.
int open_directory_entry(HostFileSystem& files, int parent_fd, const char* name,
                         int access = O_RDONLY);

// Opens the entry `name` of the open directory `parent_fd` as a directory of
// `drive`, never through a link (one open and one look at what was opened).
// `access` is O_RDONLY to read it, or O_PATH only to hold it. On a refusal
// the descriptor is closed and errno is left as `error`.
DriveDirectory open_drive_directory(HostFileSystem& files, const Drive& drive, int parent_fd,
                                    const char* name, int access = O_RDONLY);

// Looks at the entry `path` of `dir_fd` now (a name, or names with "/"
// between them), not following a link at its end, into `now`: whether it is
// a directory of `drive` that may be entered (one look). On a refusal errno
// is the host's, or EXDEV for another file system, mount or a mount root.
bool look_at_drive_directory(HostFileSystem& files, const Drive& drive, int dir_fd,
                             const char* path, Identity& now);

// Whether the entry `name` of `parent_fd`, looked at now without following
// a link, is still the very directory `expected` of `drive` (one look).
// `now` receives what the look found, when given.
bool still_leads_to(HostFileSystem& files, const Drive& drive, int parent_fd, const char* name,
                    const Identity& expected, Identity* now = nullptr);

// The identity of the directory `inode` of the file system `device`, as a
// path's steps remember it, for `still_leads_to`.
inline Identity directory_identity(dev_t device, ino_t inode) {
  Identity id;
  id.device = device;
  id.inode = inode;
  id.is_directory = true;
  return id;
}

}  // namespace voidscan
