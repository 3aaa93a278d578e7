#include "platform/journal_file.h"

#include <errno.h>
#include <fcntl.h>

#include <cstdlib>

#include "platform/environment.h"
#include "platform/host_file_system.h"

namespace voidscan {

std::optional<std::string> journal_path_from_environment() {
  const char* named = environment_value("VOIDSCAN_JOURNAL");
  if (named == nullptr) return std::nullopt;
  return std::string(named);
}

int JournalFile::open(const std::string& path) {
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  const int fd = files_.open_at(AT_FDCWD, path.c_str(), kFlags, 0600);
  if (fd < 0) return errno;
  fd_.reset(fd);
  return 0;
}

int JournalFile::append(std::string_view line) {
  if (!fd_.valid()) return EBADF;
  for (;;) {
    const long wrote = files_.write(fd_.get(), line.data(), line.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    // A part of a line is no record: the rest would start another write,
    // which another writer's line may precede.
    return static_cast<size_t>(wrote) == line.size() ? 0 : ENOSPC;
  }
}

int JournalFile::finish() {
  if (!fd_.valid()) return 0;
  int error = 0;
  // A terminal, a pipe or a device such as /dev/null keeps nothing to sync.
  if (files_.sync(fd_.get()) != 0 && errno != EINVAL && errno != EROFS) error = errno;
  const int fd = fd_.release();
  if (files_.close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}

}  // namespace voidscan
