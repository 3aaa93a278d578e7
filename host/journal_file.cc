#include "host/journal_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "dos/upper_case.h"
#include "dos/work_files.h"
#include "host/environment.h"
#include "host/host_file_system.h"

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

bool JournalFile::names_a_program_file_in(const std::string& path, int root_fd) const {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string upper = upper_case(name);
  const bool kept =
      "\\" + upper == upper_case(kReportFile) || "\\" + upper == upper_case(kProtectionList);
  if (!is_work_file_name(upper) && !kept) return false;
  std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
  if (directory.empty()) directory = "/";
  struct stat in {};
  struct stat root {};
  if (files_.stat_at(AT_FDCWD, directory.c_str(), &in, 0) != 0) return false;
  if (files_.stat_open(root_fd, &root) != 0) return false;
  return in.st_dev == root.st_dev && in.st_ino == root.st_ino;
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
