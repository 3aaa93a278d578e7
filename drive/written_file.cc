#include "drive/written_file.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/upper_case.h"
#include "dos/work_files.h"
#include "drive/dos_drive.h"
#include "drive/own_file.h"

namespace voidscan {

namespace {

// Another process may take a free name between the look and the create, or
// remove the file between the look and the open; after this many turns the
// run gives up.
constexpr int kAttempts = 4;

int open_flags(int access) { return access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY; }

// openat, with the tree's spare descriptors let go of as long as none is
// free, and again after a signal.
UniqueFd open_at(DosDrive& dos, int dir, const std::string& name, int flags, mode_t mode = 0) {
  for (;;) {
    UniqueFd fd(dos.files().open_at(dir, name.c_str(), flags, mode));
    if (fd.valid()) return fd;
    if (errno == EINTR) continue;
    if ((errno != EMFILE && errno != ENFILE) || !dos.tree().release_spare(dir)) return fd;
  }
}

}  // namespace

bool writable_in_place(const Drive& drive, const Identity& id) { return is_own_file(drive, id); }

bool writable_in_place(DosDrive& dos, int fd) {
  Identity id;
  return dos.files().identify(fd, id) && writable_in_place(dos.drive(), id);
}

mode_t new_file_mode(const std::vector<std::string>& directory, std::string_view name) {
  return directory.empty() && is_work_file_name(upper_case(name)) ? 0600 : 0666;
}

UniqueFd open_for_writing(DosDrive& dos, int dir, const std::string& name, int access, mode_t mode,
                          bool* created) {
  HostFileSystem& files = dos.files();
  if (created != nullptr) *created = false;
  int last_error = EACCES;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Identity seen;
    if (files.identify_at(dir, name.c_str(), seen)) {
      if (writable_in_place(dos.drive(), seen)) {
        UniqueFd fd = open_at(dos, dir, name, open_flags(access));
        if (!fd.valid() && errno != ENOENT && errno != ELOOP && errno != ENXIO) return fd;
        // The open file decides: the entry may have changed since the look.
        Identity opened;
        if (fd.valid() && files.identify(fd.get(), opened) &&
            writable_in_place(dos.drive(), opened) && same_file(opened, seen)) {
          return fd;
        }
        // Gone meanwhile, or something else there now: look again.
        last_error = EACCES;
        continue;
      }
      // Never written, replaced or unlinked: whatever is there is not the
      // program's to touch.
      errno = seen.is_directory ? EISDIR : EACCES;
      return UniqueFd();
    } else if (errno != ENOENT) {
      return UniqueFd();
    }
    UniqueFd fd = open_at(dos, dir, name, open_flags(access) | O_CREAT | O_EXCL, mode);
    if (fd.valid()) {
      if (created != nullptr) *created = true;
      return fd;
    }
    if (errno != EEXIST) return fd;
  }
  errno = last_error;
  return UniqueFd();
}

}  // namespace voidscan
