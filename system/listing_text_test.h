// For the unit tests: the whole recursive listing of a drive, as the text it writes.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "drive/directory_memory.h"
#include "drive/dos_tree.h"
#include "drive/drive.h"
#include "host/host_file_system.h"
#include "system/recursive_listing.h"

namespace voidscan {

// The listing of `drive` from its root through `fs`; `written` receives
// whether the walk wrote it in full, `seen` what the walk kept of the
// directories it read.
inline std::string whole_listing(HostFileSystem& fs, const Drive& drive, bool* written = nullptr,
                                 std::shared_ptr<const DirectoryMemory>* seen = nullptr) {
  const int memory = ::memfd_create("listing", 0);
  DosTree spares(fs, drive);
  const bool whole = write_recursive_listing(fs, drive, spares, drive.root_fd(), "C:\\", memory,
                                             nullptr, nullptr, seen);
  if (written != nullptr) *written = whole;
  std::string text;
  char buffer[65536];
  ::lseek(memory, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(memory, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(memory);
  return text;
}

}  // namespace voidscan
