/*
 * Reads one directory through and keeps the best match so far, ending the scan at once on an exact
 * spelling.
 */
#include "platform/dos_lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/dos_names.h"

namespace voidscan {

std::optional<std::string> lookup_entry(int dir_fd, std::string_view dos_component) {
  // A fresh open, not a duplicate, has its own reading position, and closedir then leaves dir_fd
  // open.
  const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!dos_name_matches(name, dos_component)) continue;
    if (name == dos_component) {
      best = std::string(name);
      break;
    }
    // readdir promises no order; keeping the smallest match makes the answer independent of it.
    if (!best || name < *best) best = std::string(name);
  }
  ::closedir(dir);
  return best;
}

}  // namespace voidscan
