/*
 * Finds the directory that serves as drive C: and records its identity, its open descriptor and
 * the current directory within it. resolve_drive picks the root, from the environment or by
 * climbing from the current directory, and Drive::open turns it into a Drive or nullopt. The
 * result takes effect through set_drive, after which drive() hands out that one shared instance.
 */
#include "platform/drive.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/dos_names.h"
#include "platform/dos_tree.h"

namespace voidscan {

namespace {

Drive& the_drive() {
  static Drive instance;
  return instance;
}

std::string real_path(const std::string& path) {
  // Given a null buffer, realpath allocates the result, which has to be freed here. An empty
  // string stands for failure.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string out(resolved);
  ::free(resolved);
  return out;
}

// The highest ancestor of `dir` on the same device as `dir`.
std::string mount_point_of(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return "/";
  const dev_t device = st.st_dev;
  std::string current = dir;
  while (current != "/") {
    const size_t slash = current.find_last_of('/');
    std::string parent = slash == 0 ? "/" : current.substr(0, slash);
    struct stat pst;
    // For /mnt/a/b with /mnt on another device than /, the climb goes to /mnt/a, then /mnt, and
    // stops there. A parent that cannot be examined ends it too.
    if (::stat(parent.c_str(), &pst) != 0 || pst.st_dev != device) break;
    current = parent;
  }
  return current;
}

}  // namespace

std::optional<Drive> Drive::open(const std::string& host_root) {
  const std::string root_path = real_path(host_root);
  if (root_path.empty()) return std::nullopt;
  Drive drive;
  drive.root_.reset(::open(root_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!drive.root_.valid()) return std::nullopt;
  struct stat st;
  // Asks the open descriptor, not the path, so the recorded identity belongs to the very directory
  // root_fd() returns.
  if (::fstat(drive.root_.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  drive.device_ = st.st_dev;
  drive.root_inode_ = st.st_ino;
  drive.host_root_ = root_path;
  // Until the check below succeeds, the current directory is the root, with no components.
  drive.current_device_ = st.st_dev;
  drive.current_inode_ = st.st_ino;

  // The current directory counts only when it lies inside the drive.
  const std::string cwd = real_path(".");
  struct stat cst;
  // The trailing slash keeps siblings out: with root /mnt/c, /mnt/cd does not match "/mnt/c/". For
  // "/" another slash would match nothing.
  const std::string prefix = root_path == "/" ? "/" : root_path + "/";
  if (!cwd.empty() && (cwd == root_path || cwd.compare(0, prefix.size(), prefix) == 0) &&
      ::stat(cwd.c_str(), &cst) == 0 && cst.st_dev == st.st_dev) {
    drive.current_device_ = cst.st_dev;
    drive.current_inode_ = cst.st_ino;
    std::string rest = cwd == root_path ? std::string() : cwd.substr(prefix.size());
    size_t start = 0;
    while (start < rest.size()) {
      size_t slash = rest.find('/', start);
      if (slash == std::string::npos) slash = rest.size();
      // With root /mnt/c and current directory /mnt/c/a/b, rest is "a/b" and the loop adds the DOS
      // names of "a" and "b".
      drive.current_components_.push_back(dos_name(rest.substr(start, slash - start)));
      start = slash + 1;
    }
  }
  return drive;
}

std::optional<Drive> resolve_drive(std::string& refusal) {
  const char* named = std::getenv("VOIDSCAN_DRIVE");
  if (named != nullptr && *named != '\0') {
    std::optional<Drive> drive = Drive::open(named);
    if (!drive) refusal = std::string("VOIDSCAN_DRIVE names no directory: ") + named;
    // A named drive that fails to open is refused, with no fallback to the current directory.
    return drive;
  }
  const std::string cwd = real_path(".");
  std::optional<Drive> drive = Drive::open(mount_point_of(cwd.empty() ? "/" : cwd));
  if (!drive) refusal = "The current directory lies on no readable drive";
  return drive;
}

Drive& drive() { return the_drive(); }

void set_drive(Drive&& drive) {
  // The DOS view holds descriptors of the old drive; it starts over.
  dos_tree().clear();
  the_drive() = std::move(drive);
}

}  // namespace voidscan
