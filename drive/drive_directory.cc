#include "drive/drive_directory.h"

#include <errno.h>

#include "host/host_file_system.h"

namespace voidscan {

int open_directory_entry(HostFileSystem& files, int parent_fd, const char* name, int access) {
  return files.open_at(parent_fd, name, access | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

DriveDirectory open_drive_directory(HostFileSystem& files, const Drive& drive, int parent_fd,
                                    const char* name, int access) {
  DriveDirectory out;
  const auto refuse = [&](DirectoryRefusal refusal, int error) {
    out.fd.reset();
    out.refusal = refusal;
    out.error = error;
    errno = error;
    return std::move(out);
  };
  out.fd.reset(open_directory_entry(files, parent_fd, name, access));
  if (!out.fd.valid()) return refuse(DirectoryRefusal::kNotOpened, errno);
  if (!files.identify(out.fd.get(), out.id)) return refuse(DirectoryRefusal::kNotIdentified, errno);
  if (!is_drive_directory(drive, out.id)) return refuse(DirectoryRefusal::kOffDrive, EXDEV);
  return out;
}

bool look_at_drive_directory(HostFileSystem& files, const Drive& drive, int dir_fd,
                             const char* path, Identity& now) {
  if (!files.identify_at(dir_fd, path, now)) return false;
  if (is_drive_directory(drive, now)) return true;
  errno = now.is_directory ? EXDEV : ENOTDIR;
  return false;
}

bool still_leads_to(HostFileSystem& files, const Drive& drive, int parent_fd, const char* name,
                    const Identity& expected, Identity* now) {
  Identity seen;
  Identity& out = now != nullptr ? *now : seen;
  return look_at_drive_directory(files, drive, parent_fd, name, out) && same_file(out, expected);
}

}  // namespace voidscan
