/*
 * Builds the record line of one directory. The path below the root goes in only when the host path
 * lies under the drive's root, and the attributes only when that directory could be opened and
 * read.
 */
#include "paths/json_records.h"

#include <errno.h>
#include <fcntl.h>

#include "drive/drive_directory.h"
#include "host/directory_attributes.h"
#include "host/file_identity.h"
#include "host/host_file_system.h"
#include "host/unique_fd.h"
#include "system/directory_record.h"

namespace voidscan {

namespace {

// The directory `relative` below the root, opened level by level without
// following a link or entering another mount; invalid when it cannot be.
UniqueFd open_below_root(DosDrive& dos, const std::string& relative) {
  HostFileSystem& files = dos.files();
  const Drive& d = dos.drive();
  UniqueFd level;
  int parent = d.root_fd();
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string name = relative.substr(start, end - start);
    const bool last = end == relative.size();
    // Upper levels are opened with O_PATH, which needs no read permission on them.
    DriveDirectory next =
        open_drive_directory(files, d, parent, name.c_str(), last ? O_RDONLY : O_PATH);
    // A last directory this user may not read is tried again with O_PATH, so its attributes can
    // still be asked for.
    if (next.refusal == DirectoryRefusal::kNotOpened && last && next.error == EACCES) {
      next = open_drive_directory(files, d, parent, name.c_str(), O_PATH);
    }
    if (!next.valid()) return UniqueFd();
    // The next level was opened relative to parent, so the old descriptor is replaced only now;
    // parent merely borrows the new one.
    level = std::move(next.fd);
    parent = level.get();
    start = end + 1;
  }
  return level;
}

}  // namespace

std::string plan_record(DosDrive& dos, const std::string& dos_path, const std::string& host_path,
                        std::string_view verdict, int64_t started_ns) {
  DirectoryRecord record;
  record.dos_path = dos_path;
  record.verdict = std::string(verdict);
  record.run_started_ns = started_ns;
  record.drive_root = dos.drive().host_root();
  std::string root = record.drive_root;
  // The slash keeps "/mnt/dos2/x" from matching a root of "/mnt/dos".
  if (root.empty() || root.back() != '/') root += '/';
  if (host_path.size() > root.size() && host_path.compare(0, root.size(), root) == 0) {
    record.path = host_path.substr(root.size());
    const UniqueFd fd = open_below_root(dos, *record.path);
    DirectoryAttributes attributes;
    if (fd.valid() && read_directory_attributes(dos.files(), fd.get(), attributes)) {
      record.attributes = std::move(attributes);
    }
  }
  return record_line(record);
}

}  // namespace voidscan
