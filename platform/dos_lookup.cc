#include "platform/dos_lookup.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/dos_names.h"
#include "platform/drive.h"

namespace voidscan {

std::optional<std::string> lookup_entry(int dir_fd, std::string_view dos_component) {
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
    if (!best || name < *best) best = std::string(name);
  }
  ::closedir(dir);
  return best;
}

UniqueFd open_dos_directory(const Drive& drive, const std::vector<std::string>& components) {
  UniqueFd current(::openat(drive.root_fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const std::string& component : components) {
    if (!current.valid()) return current;
    const std::optional<std::string> host = lookup_entry(current.get(), component);
    if (!host) {
      errno = ENOENT;
      return UniqueFd();
    }
    UniqueFd next(::openat(current.get(), host->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      if (errno == ELOOP) errno = ENOTDIR;
      return next;
    }
    struct stat st;
    if (::fstat(next.get(), &st) != 0) return UniqueFd();
    if (st.st_dev != drive.device()) {
      errno = EXDEV;
      return UniqueFd();
    }
    current = std::move(next);
  }
  return current;
}

}  // namespace voidscan
