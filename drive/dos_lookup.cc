#include "drive/dos_lookup.h"

#include <fcntl.h>

#include "dos/dos_names.h"
#include "host/directory_reader.h"
#include "host/host_file_system.h"

namespace voidscan {

std::optional<std::string> lookup_entry(HostFileSystem& fs, int dir_fd,
                                        std::string_view dos_component) {
  // An open of its own, read from its start: `dir_fd` may be read by others.
  const int fd = fs.open_at(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> best;
  bool best_equal = false;
  // What a read cut short by an error found so far still answers.
  for_each_entry(fs, fd,
                 [&](std::string_view name, unsigned char, uint64_t) {
                   if (!dos_name_matches(name, dos_component)) return true;
                   const bool equal = name == dos_component;
                   if (!best || stands_before(name, equal, *best, best_equal)) {
                     best = std::string(name);
                     best_equal = equal;
                   }
                   // No other entry of the directory bears the very name.
                   return !equal;
                 },
                 {.at_start = true});
  fs.close(fd);
  return best;
}

}  // namespace voidscan
