#include "system/directory_services.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/directory_reader.h"
#include "platform/dos_names.h"
#include "platform/dos_path.h"
#include "platform/dos_pattern.h"
#include "platform/dos_tree.h"
#include "platform/drive.h"
#include "system/termination.h"

namespace voidscan {

namespace {

// The search codes, as MS-DOS gives them.
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kNoMoreFiles = 18;

// The search attribute bits that widen what a search finds.
constexpr int kHiddenBit = 0x02;
constexpr int kSystemBit = 0x04;
constexpr int kDirectoryBit = 0x10;

int search_code(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case EXDEV:
    case ELOOP:
    case ENAMETOOLONG:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    default:
      return kAccessDenied;
  }
}

std::string_view up_to_zero(const std::string& text) {
  return std::string_view(text).substr(0, text.find('\0'));
}

// Whether an entry's attributes all lie within the search attribute.
bool attribute_admits(int attribute, std::string_view name, EntryKind kind) {
  if (kind == EntryKind::Gone) return false;
  if (kind == EntryKind::Directory && (attribute & kDirectoryBit) == 0) return false;
  if (kind == EntryKind::Other && (attribute & kSystemBit) == 0) return false;
  if (is_hidden_name(name) && (attribute & kHiddenBit) == 0) return false;
  return true;
}

// Opens the directory `name` of `dir_fd` for a removal's own chain from the
// root. Out of descriptors, the tree's cached levels go first; when even then
// none is left, the run ends with its error rather than pass an empty
// directory by as one that could not be removed.
int open_for_removal(int dir_fd, const char* name) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(dir_fd, name, kFlags);
  if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
    dos_tree().clear();
    fd = ::openat(dir_fd, name, kFlags);
  }
  if (fd < 0 && (errno == EMFILE || errno == ENFILE)) fatal_error(err::kTooManyFiles);
  if (fd < 0 && errno == ENOMEM) fatal_error(err::kOutOfMemory);
  return fd;
}

}  // namespace

void has_ordinary_file(const std::string& pattern, int attribute, int& result) {
  if (pattern.empty()) {
    result = -1;
    return;
  }
  const std::optional<DosPath> path =
      parse_dos_path(up_to_zero(pattern), drive().current_components());
  if (!path) {
    result = kPathNotFound;
    return;
  }
  if (path->name.empty()) {
    result = kFileNotFound;
    return;
  }
  DosTree& tree = dos_tree();
  const int dir_fd = tree.open_directory(path->directory);
  if (dir_fd < 0) {
    result = search_code(errno);
    return;
  }
  bool found = false;
  const bool every_name = takes_every_name(path->name);
  const bool read = tree.read_entries(dir_fd, [&](std::string_view name, unsigned char type) {
    if (!every_name && !dos_pattern_matches(path->name, dos_name(name))) return true;
    // Only the entries the pattern takes pay for an lstat, and only when the
    // file system gives no type.
    found = attribute_admits(attribute, name, entry_kind(dir_fd, name, type));
    return !found;
  });
  if (!read && !found) {
    result = search_code(errno);
    return;
  }
  result = found ? 0 : kNoMoreFiles;
}

void remove_directory(const std::string& path, int& result) {
  result = 1;
  const Drive& d = drive();
  const std::optional<DosPath> parsed = parse_dos_path(up_to_zero(path), d.current_components());
  if (!parsed) return;
  std::vector<std::string> components = all_components(*parsed);
  if (components.empty()) return;  // the drive's root
  DosTree& tree = dos_tree();
  const std::optional<std::vector<DosTree::HostStep>> steps = tree.host_steps(components);
  if (!steps) return;
  components.pop_back();

  // A fresh chain from the root, never through a link, that must pass
  // through the very directories the names were resolved to: a cached
  // descriptor may meanwhile lead to a directory moved out of the drive.
  UniqueFd parent(open_for_removal(d.root_fd(), "."));
  for (size_t i = 0; i + 1 < steps->size() && parent.valid(); ++i) {
    UniqueFd next(open_for_removal(parent.get(), (*steps)[i].host.c_str()));
    struct stat st;
    if (!next.valid() || ::fstat(next.get(), &st) != 0 || st.st_dev != d.device() ||
        st.st_ino != (*steps)[i].inode) {
      return;
    }
    parent = std::move(next);
  }
  if (!parent.valid()) return;
  const DosTree::HostStep& target = steps->back();
  struct statx stx;
  if (::statx(parent.get(), target.host.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO,
              &stx) != 0) {
    return;
  }
  if (!S_ISDIR(stx.stx_mode) || stx.stx_ino != target.inode) return;
  if ((stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
      (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
    return;
  }
  const dev_t device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  if (device != d.device()) return;
  if (stx.stx_ino == d.root_inode()) return;
  if (device == d.current_device() && stx.stx_ino == d.current_inode()) return;
  const bool table_current = tree.table_is_current(components);
  // The kernel decides emptiness: only an empty directory can go.
  if (::unlinkat(parent.get(), target.host.c_str(), AT_REMOVEDIR) != 0) return;
  result = 0;
  tree.note_removed(components, target.host, table_current);
}

}  // namespace voidscan
