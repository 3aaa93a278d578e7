#include "host/host_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/host_file_system.h"
#include "host/unique_fd.h"

namespace voidscan {

int read_all(HostFileSystem& files, int fd, std::string& out) {
  // Read straight into `out`, in blocks of this size: no block of that size
  // on the stack, which may be small.
  constexpr size_t kBlock = 64 * 1024;
  for (;;) {
    const size_t had = out.size();
    out.resize(had + kBlock);
    const ssize_t got = files.read(fd, out.data() + had, kBlock);
    const int error = got < 0 ? errno : 0;
    out.resize(had + (got > 0 ? static_cast<size_t>(got) : 0));
    if (error == EINTR) continue;
    if (error != 0) return error;
    if (got == 0) return 0;
  }
}

int read_host_file(HostFileSystem& files, const std::string& path, std::string& out) {
  UniqueFd fd(files.open_at(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return errno;
  struct stat st;
  if (files.stat_open(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
  return read_all(files, fd.get(), out);
}

int write_all(HostFileSystem& files, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = files.write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return 0;
}

}  // namespace voidscan
