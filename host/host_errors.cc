#include "host/host_errors.h"

#include <errno.h>

#include "dos/error_numbers.h"

namespace voidscan {

namespace {

constexpr int kDefault = 0;

// One row per host condition; a column per action, kDefault where the
// action's own default fits. The reasoning of each row:
// - a missing entry is "File not found" for the file itself, "Path not
//   found" on the way to it, and when a create finds its directory gone;
// - something that is not a directory in the path, or another file system
//   (the drive is one), is a path that resolves nowhere;
// - a symbolic link, directory, FIFO or device where a file was expected is
//   refused access: the program opens regular files only;
// - a read-only file system is the host's write-protected disk, and a busy
//   or locked file its sharing violation: both "Permission denied";
// - no room to create an entry is the full directory, "Too many files";
//   no room for data is "Disk full";
// - the remaining rows are the device conditions: an absent medium or an
//   unreachable server is a drive not ready, a changed one an unrecognised
//   medium, a fault the device reports itself a write fault.
struct Row {
  int host_errno;
  int find_path;
  int open_input;
  int open_write;
  int read;
  int write;
  int close;
};

// clang-format off
constexpr Row kTable[] = {
    // errno          path                   open input             open write             read                      write                     close
    {ENOENT,       err::kPathNotFound,    err::kFileNotFound,    err::kPathNotFound,    kDefault,                 kDefault,                 kDefault},
    {ENOTDIR,      err::kPathNotFound,    err::kPathNotFound,    err::kPathNotFound,    kDefault,                 kDefault,                 kDefault},
    {EXDEV,        err::kPathNotFound,    err::kPathNotFound,    err::kPathNotFound,    kDefault,                 kDefault,                 kDefault},
    {ELOOP,        err::kPathNotFound,    err::kPathFileAccessError, err::kPathFileAccessError, kDefault,         kDefault,                 kDefault},
    {EISDIR,       err::kPathNotFound,    err::kPathFileAccessError, err::kPathFileAccessError, kDefault,         kDefault,                 kDefault},
    {ENXIO,        err::kDeviceUnavailable, err::kPathFileAccessError, err::kPathFileAccessError, err::kDeviceUnavailable, err::kDeviceUnavailable, err::kDeviceUnavailable},
    {ENODEV,       err::kDeviceUnavailable, err::kPathFileAccessError, err::kPathFileAccessError, err::kDeviceUnavailable, err::kDeviceUnavailable, err::kDeviceUnavailable},
    {EACCES,       err::kPathFileAccessError, err::kPathFileAccessError, err::kPathFileAccessError, err::kPathFileAccessError, err::kPathFileAccessError, err::kPathFileAccessError},
    {EPERM,        err::kPathFileAccessError, err::kPathFileAccessError, err::kPathFileAccessError, err::kPathFileAccessError, err::kPathFileAccessError, err::kPathFileAccessError},
    {EROFS,        err::kPermissionDenied, err::kPermissionDenied, err::kPermissionDenied, err::kPermissionDenied, err::kPermissionDenied, err::kPermissionDenied},
    {ETXTBSY,      err::kPermissionDenied, err::kPermissionDenied, err::kPermissionDenied, err::kPermissionDenied, err::kPermissionDenied, err::kPermissionDenied},
    {EBUSY,        err::kPermissionDenied, err::kPermissionDenied, err::kPermissionDenied, err::kPermissionDenied, err::kPermissionDenied, err::kPermissionDenied},
    {EAGAIN,       err::kPermissionDenied, err::kPermissionDenied, err::kPermissionDenied, err::kPermissionDenied, err::kPermissionDenied, err::kPermissionDenied},
    {ENOSPC,       err::kTooManyFiles,    err::kTooManyFiles,    err::kTooManyFiles,    kDefault,                 err::kDiskFull,           err::kDiskFull},
    {EDQUOT,       err::kTooManyFiles,    err::kTooManyFiles,    err::kTooManyFiles,    kDefault,                 err::kDiskFull,           err::kDiskFull},
    {EFBIG,        kDefault,              kDefault,              kDefault,              kDefault,                 err::kDiskFull,           err::kDiskFull},
    {EMFILE,       err::kTooManyFiles,    err::kTooManyFiles,    err::kTooManyFiles,    kDefault,                 kDefault,                 kDefault},
    {ENFILE,       err::kTooManyFiles,    err::kTooManyFiles,    err::kTooManyFiles,    kDefault,                 kDefault,                 kDefault},
    {ENAMETOOLONG, err::kBadFileName,     err::kBadFileName,     err::kBadFileName,     kDefault,                 kDefault,                 kDefault},
    {EINVAL,       err::kBadFileName,     err::kBadFileName,     err::kBadFileName,     kDefault,                 kDefault,                 kDefault},
    {EIO,          err::kDeviceIoError,   err::kDeviceIoError,   err::kDeviceIoError,   err::kDeviceIoError,      err::kDeviceIoError,      err::kDeviceIoError},
    {ENOMEDIUM,    err::kDiskNotReady,    err::kDiskNotReady,    err::kDiskNotReady,    err::kDiskNotReady,       err::kDiskNotReady,       err::kDiskNotReady},
    {ENOTCONN,     err::kDiskNotReady,    err::kDiskNotReady,    err::kDiskNotReady,    err::kDiskNotReady,       err::kDiskNotReady,       err::kDiskNotReady},
    {ETIMEDOUT,    err::kDiskNotReady,    err::kDiskNotReady,    err::kDiskNotReady,    err::kDiskNotReady,       err::kDiskNotReady,       err::kDiskNotReady},
    {EHOSTDOWN,    err::kDiskNotReady,    err::kDiskNotReady,    err::kDiskNotReady,    err::kDiskNotReady,       err::kDiskNotReady,       err::kDiskNotReady},
    {EMEDIUMTYPE,  err::kDiskMediaError,  err::kDiskMediaError,  err::kDiskMediaError,  err::kDiskMediaError,     err::kDiskMediaError,     err::kDiskMediaError},
    {ESTALE,       err::kDiskMediaError,  err::kDiskMediaError,  err::kDiskMediaError,  err::kDiskMediaError,     err::kDiskMediaError,     err::kDiskMediaError},
    {EREMOTEIO,    err::kDeviceFault,     err::kDeviceFault,     err::kDeviceFault,     err::kDeviceFault,        err::kDeviceFault,        err::kDeviceFault},
};
// clang-format on

int default_for(HostAction action) {
  switch (action) {
    case HostAction::FindPath:
      return err::kPathNotFound;
    case HostAction::OpenInput:
      return err::kFileNotFound;
    case HostAction::OpenWrite:
    case HostAction::Read:
    case HostAction::Write:
    case HostAction::Close:
      break;
  }
  return err::kPathFileAccessError;
}

int column(const Row& row, HostAction action) {
  switch (action) {
    case HostAction::FindPath:
      return row.find_path;
    case HostAction::OpenInput:
      return row.open_input;
    case HostAction::OpenWrite:
      return row.open_write;
    case HostAction::Read:
      return row.read;
    case HostAction::Write:
      return row.write;
    case HostAction::Close:
      return row.close;
  }
  return kDefault;
}

}  // namespace

int error_number_for(int host_errno, HostAction action) {
  for (const Row& row : kTable) {
    if (row.host_errno != host_errno) continue;
    const int number = column(row, action);
    return number != kDefault ? number : default_for(action);
  }
  return default_for(action);
}

}  // namespace voidscan
