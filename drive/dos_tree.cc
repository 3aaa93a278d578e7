#include "drive/dos_tree.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "dos/dos_names.h"
#include "dos/drive_name.h"
#include "dos/upper_case.h"
#include "drive/dos_lookup.h"
#include "drive/drive.h"
#include "drive/drive_directory.h"
#include "host/directory_reader.h"
#include "host/file_system_traits.h"
#include "host/host_file_system.h"

namespace voidscan {

void DosTree::clear() {
  levels_.clear();
  remembered_.clear();
  remembered_path_.clear();
  remembered_shown_.clear();
  open_levels_ = 0;
}

bool DosTree::ensure_root() {
  const Drive& d = *drive_;
  if (!levels_.empty() && levels_[0].device == d.device() && levels_[0].inode == d.root_inode()) {
    return true;
  }
  clear();
  if (d.root_fd() < 0) {
    errno = EBADF;
    return false;
  }
  // A descriptor of our own: while it is open the root's inode number cannot
  // be handed to another directory, so (device, inode) identifies the drive.
  // An open, not a duplicate: a duplicate would share its reading position
  // with every other tree's, and trees read the root at the same time.
  Level root;
  root.fd.reset(files_->open_at(d.root_fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.fd.valid()) return false;
  root.device = d.device();
  root.inode = d.root_inode();
  // Where a directory entry's inode number is the file's own, the entries
  // tell which file a name leads to; elsewhere (an overlay, a network file
  // system) only a look at the entry does.
  const FileSystemTraits traits = file_system_traits(root.fd.get());
  entries_show_inodes_ = traits.entries_show_inodes;
  ends_marked_ = traits.reads_mark_their_end;
  levels_.push_back(std::move(root));
  return true;
}

DosTree::Level* DosTree::level_of(int fd) {
  for (size_t i = levels_.size(); i-- > 0;) {
    if (levels_[i].fd.get() == fd) return &levels_[i];
  }
  return nullptr;
}

bool DosTree::open_child(int parent_fd, const std::string& host, Level& out) {
  DriveDirectory child;
  for (;;) {
    // Another file system, or another mount of the drive's own (a bind
    // mount), is never entered: EXDEV.
    child = open_drive_directory(*files_, *drive_, parent_fd, host.c_str());
    if (child.refusal != DirectoryRefusal::kNotOpened) break;
    errno = child.error == ELOOP ? ENOTDIR : child.error;
    // Out of descriptors: the levels kept open only save time; with one of
    // them closed the open is tried again.
    if ((errno == EMFILE || errno == ENFILE) && make_room(parent_fd)) continue;
    return false;
  }
  if (!child.valid()) {
    errno = child.error;
    return false;
  }
  const Identity& id = child.id;
  out.fd = std::move(child.fd);
  out.host = host;
  out.device = id.device;
  out.inode = id.inode;
  out.at_start = true;
  out.opened_mtime = id.mtime;
  out.opened_ctime = id.ctime;
  return true;
}

bool DosTree::still_valid(Level& parent, Level& child) {
  // The name must still lead to the very directory that is open: a rename,
  // a new entry that now wins the name, a link put in its place all end the
  // cached level. While the parent shows the very table that led to the
  // child, no entry of the parent has changed, so the name still leads there.
  const NameTable* table = fresh_table(parent);
  if (table == nullptr) return false;
  if (table->generation == child.parent_generation) return true;
  const std::optional<std::string> host = lookup(parent, child.dos);
  if (!host || *host != child.host) return false;
  if (!still_leads_to(*files_, *drive_, parent.fd.get(), host->c_str(),
                      directory_identity(child.device, child.inode))) {
    return false;
  }
  child.parent_generation = table->generation;
  return true;
}

bool DosTree::reopen(size_t k) {
  // Level k lost its descriptor when the path went deeper; open it again by
  // name from the nearest open level above, checking that every name still
  // leads to the very directory it led to before.
  size_t j = k;
  while (!levels_[j].fd.valid()) --j;
  for (size_t i = j + 1; i <= k; ++i) {
    Level again;
    const bool opened = open_child(levels_[i - 1].fd.get(), levels_[i].host, again);
    if (!opened || again.inode != levels_[i].inode) {
      // Another directory in its place is as good as none.
      const int error = opened || errno == ENOTDIR ? ENOENT : errno;
      drop_levels_from(i);
      errno = error;
      return false;
    }
    levels_[i].fd = std::move(again.fd);
    levels_[i].at_start = true;
    levels_[i].opened_mtime = again.opened_mtime;
    levels_[i].opened_ctime = again.opened_ctime;
    ++open_levels_;
  }
  return true;
}

bool DosTree::make_room(int keep_fd) {
  const int saved = errno;
  bool freed = false;
  for (size_t i = 1; !freed && i < levels_.size(); ++i) {
    if (!levels_[i].fd.valid() || levels_[i].fd.get() == keep_fd) continue;
    levels_[i].fd.reset();
    drop_table(levels_[i]);
    --open_levels_;
    freed = true;
  }
  errno = saved;
  return freed;
}

void DosTree::close_shallow_levels() {
  for (size_t i = 1; open_levels_ > kMaxOpenLevels && i < levels_.size(); ++i) {
    if (!levels_[i].fd.valid()) continue;
    levels_[i].fd.reset();
    drop_table(levels_[i]);
    --open_levels_;
  }
}

bool DosTree::path_leads_to(size_t depth) {
  // One look-up of the whole host path from the root: when it ends at the
  // very directory that level `depth` holds open, no level above it has been
  // renamed, removed or replaced. A link put in a component's place leads
  // elsewhere, or to the same directory, which is then still the right one.
  std::string& path = checked_path_;
  path.clear();
  for (size_t i = 1; i <= depth; ++i) {
    if (i > 1) path += '/';
    path += levels_[i].host;
  }
  if (path.size() >= kCheckablePath) return false;
  Level& level = levels_[depth];
  Identity now;
  if (!still_leads_to(*files_, *drive_, levels_[0].fd.get(), path.c_str(),
                      directory_identity(level.device, level.inode), &now)) {
    return false;
  }
  // What the look-up found is the directory's state now: the table of it is
  // checked against these stamps rather than by another look.
  level.looked_at = true;
  level.seen_mtime = now.mtime;
  level.seen_ctime = now.ctime;
  for (size_t i = 1; in_step_ && i <= depth; ++i) levels_[i].confirmed_step = step_;
  return true;
}

void DosTree::append_shown(std::string& dos_path, Level& level) {
  if (level.shown.empty()) append_dos_name(level.shown, level.host);
  dos_path += level.shown;
  dos_path += '\\';
}

void DosTree::begin_step(bool viewed_again) {
  drop_unconfirmed();
  in_step_ = true;
  step_viewed_again_ = viewed_again;
  ++step_;
}

void DosTree::end_step() {
  drop_unconfirmed();
  in_step_ = false;
  step_viewed_again_ = false;
}

void DosTree::drop_unconfirmed() {
  if (!remembered_.empty() && remembered_.back().unconfirmed) {
    let_go_of_levels_from(remembered_.size() - 1);
  }
}

int DosTree::open_directory(const std::vector<std::string>& components, std::string* dos_path) {
  if (!ensure_root()) return -1;
  // Stamps seen by an earlier call are no longer the directory's state now.
  for (Level& level : levels_) level.looked_at = false;
  if (dos_path != nullptr) *dos_path = kDriveRoot;
  size_t shared = 0;
  while (shared < components.size() && shared + 1 < levels_.size() &&
         levels_[shared + 1].dos == components[shared]) {
    ++shared;
  }
  if (shared > 0 && (confirmed(shared) || path_leads_to(shared))) {
    if (dos_path != nullptr) {
      for (size_t i = 1; i <= shared; ++i) {
        append_shown(*dos_path, levels_[i]);
      }
    }
  } else {
    shared = 0;
  }
  for (size_t k = shared; k < components.size(); ++k) {
    // Level k is good here; make level k + 1 the directory of components[k].
    if (levels_.size() > k + 1) {
      Level& child = levels_[k + 1];
      // A level above the open window is trusted as its open descendants
      // were when they were checked; an open one is checked against its
      // parent's entries again.
      if (child.dos == components[k] &&
          (!levels_[k].fd.valid() || !child.fd.valid() || still_valid(levels_[k], child))) {
        // Found through its parent's entries as they are now, from a parent
        // found leading where it does.
        const bool checked = levels_[k].fd.valid() && child.fd.valid();
        if (checked && confirmed(k)) child.confirmed_step = step_;
        if (dos_path != nullptr) {
          append_shown(*dos_path, child);
        }
        continue;
      }
      drop_levels_from(k + 1);
    }
    if (!levels_[k].fd.valid() && !reopen(k)) return -1;
    const HostEntry* found = lookup_in(levels_[k], components[k]);
    if (found == nullptr) return -1;
    Level child;
    child.dos = components[k];
    if (!open_child(levels_[k].fd.get(), found->host, child)) return -1;
    if (levels_[k].table) child.parent_generation = levels_[k].table->generation;
    if (confirmed(k)) child.confirmed_step = step_;
    levels_.push_back(std::move(child));
    ++open_levels_;
    close_shallow_levels();
    if (dos_path != nullptr) {
      append_shown(*dos_path, levels_.back());
    }
  }
  // Deeper levels stay: the next path usually goes on below them.
  if (!levels_[components.size()].fd.valid() && !reopen(components.size())) return -1;
  return levels_[components.size()].fd.get();
}

void DosTree::drop_levels_from(size_t k) {
  for (size_t i = k; i < levels_.size(); ++i) {
    drop_table(levels_[i]);
    if (!levels_[i].fd.valid()) continue;
    --open_levels_;
  }
  levels_.resize(k);
}

std::optional<std::vector<DosTree::HostStep>> DosTree::host_steps(
    const std::vector<std::string>& components) {
  // The path view_directory confirmed last, as it resolved it: the caller
  // confirms it again from the disk before it acts on it.
  if (!components.empty() && remembered_.size() == components.size() &&
      !remembered_.back().unconfirmed &&
      std::equal(
          components.begin(), components.end(), remembered_.begin(),
          [](const std::string& dos, const Remembered& level) { return dos == level.dos; })) {
    std::vector<HostStep> steps;
    steps.reserve(components.size());
    for (const Remembered& level : remembered_) {
      steps.push_back({level.host, drive_->device(), level.table.inode});
    }
    return steps;
  }
  if (open_directory(components) < 0) return std::nullopt;
  std::vector<HostStep> steps;
  steps.reserve(components.size());
  for (size_t i = 1; i <= components.size(); ++i) {
    steps.push_back({levels_[i].host, levels_[i].device, levels_[i].inode});
  }
  return steps;
}

DosTree::Level* DosTree::cached_level(const std::vector<std::string>& components) {
  if (levels_.size() <= components.size()) return nullptr;
  for (size_t i = 0; i < components.size(); ++i) {
    if (levels_[i + 1].dos != components[i]) return nullptr;
  }
  Level& level = levels_[components.size()];
  return level.fd.valid() ? &level : nullptr;
}

}  // namespace voidscan
