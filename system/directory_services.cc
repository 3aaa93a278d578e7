#include "system/directory_services.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/termination.h"
#include "dos/dos_names.h"
#include "dos/dos_path.h"
#include "dos/dos_pattern.h"
#include "drive/dos_drive.h"
#include "drive/drive_directory.h"
#include "host/directory_attributes.h"
#include "host/directory_reader.h"
#include "host/file_identity.h"
#include "host/removal_permission.h"
#include "host/unique_fd.h"
#include "system/removal_journal.h"

namespace voidscan {

namespace {

using namespace search_result;

// A removal keeps this many levels of its chain open at each end for the
// confirmation right before the rmdir.
constexpr size_t kHeldLevels = 32;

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
// root: a directory of the drive, or a refusal. Out of descriptors, the
// tree's cached levels go first; when even then none is left, the run ends
// with its error rather than pass an empty directory by as one that could
// not be removed.
DriveDirectory open_for_removal(DosDrive& dos, int dir_fd, const char* name,
                                std::string_view removed) {
  const auto out_of_descriptors = [](const DriveDirectory& dir) {
    return dir.refusal == DirectoryRefusal::kNotOpened &&
           (dir.error == EMFILE || dir.error == ENFILE);
  };
  DriveDirectory dir = open_drive_directory(dos.files(), dos.drive(), dir_fd, name);
  if (out_of_descriptors(dir)) {
    dos.tree().clear();
    dir = open_drive_directory(dos.files(), dos.drive(), dir_fd, name);
  }
  if (out_of_descriptors(dir)) fatal_error(err::kTooManyFiles, removed);
  if (dir.refusal == DirectoryRefusal::kNotOpened && dir.error == ENOMEM) {
    fatal_error(err::kOutOfMemory, removed);
  }
  return dir;
}

// The same for the target itself, which the removal's record looks at: it is
// confirmed by its attributes rather than by another look. -1 with errno set.
int open_target(DosDrive& dos, int dir_fd, const char* name, std::string_view removed) {
  int fd = open_directory_entry(dos.files(), dir_fd, name);
  if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
    dos.tree().clear();
    fd = open_directory_entry(dos.files(), dir_fd, name);
  }
  if (fd < 0 && (errno == EMFILE || errno == ENFILE)) fatal_error(err::kTooManyFiles, removed);
  if (fd < 0 && errno == ENOMEM) fatal_error(err::kOutOfMemory, removed);
  return fd;
}

// Host paths up to this length are opened in one resolution; longer ones
// level by level.
constexpr size_t kOneOpenPath = 4000;

// The directory `way` below the drive's root, opened in one resolution that
// follows no link, crosses no mount and never leaves the root, when it is
// the directory `inode` of the drive; else -1. `unsupported` is set where the
// host cannot open so (the caller walks the chain instead). Out of
// descriptors, as for a chain.
int open_beneath(DosDrive& dos, const std::string& way, ino_t inode, bool& unsupported,
                 std::string_view removed) {
  const Drive& d = dos.drive();
  HostFileSystem& files = dos.files();
  int fd = files.open_directory_beneath(d.root_fd(), way.c_str());
  if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
    dos.tree().clear();
    fd = files.open_directory_beneath(d.root_fd(), way.c_str());
  }
  if (fd < 0) {
    // No openat2 (an old kernel, or a sandbox that forbids it), or one that
    // asks to be tried again.
    if (errno == ENOSYS || errno == EPERM || errno == EINVAL || errno == E2BIG || errno == EAGAIN) {
      unsupported = true;
      return -1;
    }
    if (errno == EMFILE || errno == ENFILE) fatal_error(err::kTooManyFiles, removed);
    if (errno == ENOMEM) fatal_error(err::kOutOfMemory, removed);
    return -1;
  }
  Identity id;
  if (!files.identify(fd, id) || !is_drive_directory(d, id) || id.inode != inode) {
    files.close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void has_ordinary_file(DosDrive& dos, const std::string& pattern, int attribute, int& result) {
  if (pattern.empty()) {
    result = kNotSearched;
    return;
  }
  // Split into the drive's room for searches, which serves again.
  DosPath& split = dos.search_room();
  if (!parse_dos_path(up_to_zero(pattern), dos.drive().current_components(), split)) {
    result = kPathNotFound;
    return;
  }
  if (split.name.empty()) {
    result = kFileNotFound;
    return;
  }
  DosTree& tree = dos.tree();
  // A search looks at the entries only: a directory the walk of the drive
  // read, found unchanged since, is not opened. Where the step views the
  // directory again, "nothing here" may come from the walk's record before
  // any look; "found" ends the test, so it is the disk's answer.
  DosTree::View dir =
      tree.view_directory(split.directory, nullptr, DosTree::Look::kWhenViewedAgain);
  // What the visit needs, behind one reference: a visitor that small is
  // held without an allocation.
  struct Search {
    HostFileSystem& files;
    int dir_fd;
    const std::string& pattern;
    bool every_name;
    int attribute;
    bool found;
  } search{dos.files(), -1, split.name, takes_every_name(split.name), attribute, false};
  const auto search_in = [&](const DosTree::View& in) {
    search.dir_fd = in.fd;
    search.found = false;
    return tree.read_entries(in, [&search](std::string_view name, unsigned char type) {
      if (!search.every_name && !dos_pattern_matches(search.pattern, dos_name(name))) return true;
      // Only the entries the pattern takes pay for an lstat, and only when
      // the file system gives no type.
      search.found = attribute_admits(search.attribute, name,
                                      entry_kind(search.files, search.dir_fd, name, type));
      return !search.found;
    });
  };
  bool read = dir.valid() && search_in(dir);
  if (dir.valid() && dir.unconfirmed && search.found) {
    dir = tree.view_directory(split.directory);
    read = dir.valid() && search_in(dir);
  }
  if (!dir.valid()) {
    result = search_code(errno);
    return;
  }
  const bool found = search.found;
  if (!read && !found) {
    result = search_code(errno);
    return;
  }
  result = found ? kOrdinaryFileFound : kNoMoreFiles;
}

void remove_directory(DosDrive& dos, const std::string& path, int& result,
                      RemovalJournal* journal) {
  result = removal_result::kNotRemoved;
  if (journal != nullptr) journal->ready(&dos.tree());
  const Drive& d = dos.drive();
  HostFileSystem& files = dos.files();
  // The directory as a failure to get at it names it.
  const std::string_view shown = up_to_zero(path);
  const std::optional<DosPath> parsed = parse_dos_path(shown, d.current_components());
  if (!parsed) return;
  std::vector<std::string> components = all_components(*parsed);
  if (components.empty()) return;  // the drive's root
  DosTree& tree = dos.tree();
  const std::optional<std::vector<DosTree::HostStep>> steps = tree.host_steps(components);
  if (!steps) return;
  components.pop_back();

  const size_t levels = steps->size() - 1;  // directories above the target
  const DosTree::HostStep& target = steps->back();
  // The target as the parent open as `parent` shows it now: the very
  // directory the names were resolved to, on the drive's own mount, neither
  // the root nor the current directory.
  const auto target_stands = [&](int parent) {
    if (!still_leads_to(files, d, parent, target.host.c_str(),
                        directory_identity(target.device, target.inode))) {
      return false;
    }
    if (target.inode == d.root_inode()) return false;
    return !(target.device == d.current_device() && target.inode == d.current_inode());
  };
  std::string way;  // the host path of the parent below the root
  // What the journal records of the target: looked at through a descriptor
  // of it opened from the very parent it is removed from, and only when that
  // is the directory confirmed above.
  DirectoryAttributes seen;
  int64_t parent_mtime_ns = 0;
  const auto look_at_target = [&](int parent, UniqueFd& held) {
    struct stat above {};
    if (files.stat_open(parent, &above) != 0) return false;
    parent_mtime_ns =
        static_cast<int64_t>(above.st_mtim.tv_sec) * 1000000000 + above.st_mtim.tv_nsec;
    held.reset(open_target(dos, parent, target.host.c_str(), shown));
    if (!held.valid() && errno == EACCES) {
      // Not readable by this user: a descriptor that only holds it still
      // shows its mode, owner and times, and its ACLs.
      held.reset(open_directory_entry(files, parent, target.host.c_str(), O_PATH));
    }
    return held.valid() && read_directory_attributes(files, held.get(), seen) &&
           seen.inode == target.inode && seen.device == d.device();
  };
  // The kernel decides emptiness: only an empty directory can go.
  const auto remove_from = [&](int parent, bool table_current) {
    if (journal != nullptr) {
      // Let go of the descriptor before the rmdir: a directory removed while
      // it is open is kept on the file system's list of orphans until it is
      // closed, which costs some file systems (ext4) a journal update each.
      UniqueFd held;
      if (!look_at_target(parent, held)) return;
    }
    if (files.unlink_at(parent, target.host.c_str(), AT_REMOVEDIR) != 0) return;
    result = removal_result::kRemoved;
    tree.note_removed(components, target.host, table_current);
    if (journal != nullptr) {
      journal->removed(std::string(up_to_zero(path)),
                       way.empty() ? target.host : way + '/' + target.host, seen, parent_mtime_ns);
    }
  };

  // Where the host opens a whole path in one resolution that follows no
  // link, crosses no mount and stays below the root, the parent is opened
  // so, and opened so once more right before the rmdir: the path still leads
  // from the root to the very directory looked at.
  for (size_t i = 0; i < levels; ++i) {
    if (i > 0) way += '/';
    way += (*steps)[i].host;
  }
  if (levels > 0 && way.size() < kOneOpenPath) {
    const ino_t parent_inode = (*steps)[levels - 1].inode;
    bool unsupported = false;
    const UniqueFd parent(open_beneath(dos, way, parent_inode, unsupported, shown));
    if (!unsupported) {
      if (!parent.valid() || !target_stands(parent.get())) return;
      const bool table_current = tree.table_is_current(components);
      const UniqueFd again(open_beneath(dos, way, parent_inode, unsupported, shown));
      if (!again.valid()) return;
      remove_from(again.get(), table_current);
      return;
    }
  }

  // Elsewhere a fresh chain from the root, never through a link, that must
  // pass through the very directories the names were resolved to: a cached
  // descriptor may meanwhile lead to a directory moved out of the drive.
  // The levels nearest the root and nearest the target stay open for the
  // confirmation below; a deep chain lets go of the ones between, so that
  // its descriptors stay few.
  const auto held = [&](size_t i) { return i < kHeldLevels || i + kHeldLevels >= levels; };
  std::vector<UniqueFd> chain(levels);
  UniqueFd walking;  // the level just opened, while it is not held
  int parent = d.root_fd();
  for (size_t i = 0; i < levels; ++i) {
    DriveDirectory level = open_for_removal(dos, parent, (*steps)[i].host.c_str(), shown);
    if (!level.valid() || level.id.inode != (*steps)[i].inode) return;
    UniqueFd next = std::move(level.fd);
    parent = next.get();
    if (held(i)) {
      chain[i] = std::move(next);
    } else {
      walking = std::move(next);
    }
  }
  if (!target_stands(parent)) return;
  const bool table_current = tree.table_is_current(components);
  // Right before the removal every level held is confirmed once more, the
  // deepest first and the root's own entry last: each name still leads from
  // the level above to the very directory opened. A rename that moves a
  // level out of the drive after its confirmation and before the rmdir below
  // is the one case the host gives no means to exclude; confirming the
  // levels nearest the root last keeps that window to one system call.
  for (size_t i = levels; i-- > 0;) {
    if (i > 0 && !chain[i - 1].valid()) continue;
    const int above = i == 0 ? d.root_fd() : chain[i - 1].get();
    const DosTree::HostStep& step = (*steps)[i];
    if (!still_leads_to(files, d, above, step.host.c_str(),
                        directory_identity(step.device, step.inode))) {
      return;
    }
  }
  remove_from(parent, table_current);
}

RemovalOutlook removal_outlook(DosDrive& dos, const std::string& path) {
  RemovalOutlook out;
  const auto refuse = [&](RemovalRefusal refusal, int error = 0) {
    out.refusal = refusal;
    out.error = error;
    return out;
  };
  const Drive& d = dos.drive();
  HostFileSystem& files = dos.files();
  const std::optional<DosPath> parsed = parse_dos_path(up_to_zero(path), d.current_components());
  if (!parsed) return refuse(RemovalRefusal::kUnresolved, ENOENT);
  const std::vector<std::string> components = all_components(*parsed);
  DosTree& tree = dos.tree();
  out.host_path = d.host_root();
  const std::optional<std::vector<DosTree::HostStep>> steps = tree.host_steps(components);
  if (!steps) return refuse(RemovalRefusal::kUnresolved, errno);
  for (const DosTree::HostStep& step : *steps) {
    if (out.host_path.empty() || out.host_path.back() != '/') out.host_path += '/';
    out.host_path += step.host;
  }

  // Its entries, as pass 2's test sees them: every entry but "." and ".."
  // counts, and one that cannot be read through holds something.
  const int fd = tree.open_directory(components);
  if (fd < 0) return refuse(RemovalRefusal::kUnresolved, errno);
  Identity self;
  if (!files.identify(fd, self)) return refuse(RemovalRefusal::kUnresolved, errno);
  bool holds = false;
  const bool read = tree.read_entries(fd, [&](std::string_view name, unsigned char type) {
    holds = entry_kind(files, fd, name, type) != EntryKind::Gone;
    return !holds;
  });
  if (!read || holds) return refuse(RemovalRefusal::kNotEmpty);

  if (components.empty()) return refuse(RemovalRefusal::kDriveRoot);
  const DosTree::HostStep& target = steps->back();
  if (target.device == d.current_device() && target.inode == d.current_inode()) {
    return refuse(RemovalRefusal::kCurrentDirectory);
  }
  if (self.mount_root) return refuse(RemovalRefusal::kMountPoint);

  // The kernel's own word on this user: the parent's permissions and the
  // sticky rule.
  const std::vector<std::string> above(components.begin(), components.end() - 1);
  const int parent = tree.open_directory(above);
  Identity parent_id, entry;
  if (parent < 0 || !files.identify(parent, parent_id) ||
      !files.identify_at(parent, target.host.c_str(), entry)) {
    return refuse(RemovalRefusal::kUnresolved, errno);
  }
  if (const int error = removal_refusal(files, parent, parent_id, entry, d.user())) {
    return refuse(RemovalRefusal::kDenied, error);
  }
  return out;
}

}  // namespace voidscan
