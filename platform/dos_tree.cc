#include "platform/dos_tree.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "platform/directory_reader.h"
#include "platform/dos_lookup.h"
#include "platform/dos_names.h"
#include "platform/drive.h"
#include "platform/file_system_traits.h"
#include "platform/host_file_system.h"
#include "platform/upper_case.h"

namespace voidscan {

namespace {

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

bool DosTree::NameTable::shows_unchanged(ino_t now_inode, const timespec& now_mtime,
                                         const timespec& now_ctime) const {
  return trusted && inode == now_inode && same_time(mtime, now_mtime) &&
         same_time(ctime, now_ctime);
}

void DosTree::clear() {
  levels_.clear();
  open_levels_ = 0;
  offered_.reset();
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
  entries_show_inodes_ = file_system_traits(root.fd.get()).entries_show_inodes;
  levels_.push_back(std::move(root));
  return true;
}

DosTree::Level* DosTree::level_of(int fd) {
  for (size_t i = levels_.size(); i-- > 0;) {
    if (levels_[i].fd.get() == fd) return &levels_[i];
  }
  return nullptr;
}

const DosTree::NameTable* DosTree::fresh_table(Level& level, const EntryVisit* visit,
                                               bool* cut_short) {
  // A level opened and not read since has the stamps of its opening, which
  // are older than anything a read from now on can see.
  // A tree that only reads ahead takes its tables as they are: what it
  // hands over is checked by the taker.
  if (reads_ahead_only_ && level.table && visit == nullptr) return &*level.table;
  timespec mtime;
  timespec ctime;
  ino_t inode = level.inode;
  const bool at_start = std::exchange(level.at_start, false);
  if (at_start) {
    mtime = level.opened_mtime;
    ctime = level.opened_ctime;
  } else {
    struct stat st;
    if (files_->stat_open(level.fd.get(), &st) != 0) return nullptr;
    mtime = st.st_mtim;
    ctime = st.st_ctim;
    inode = st.st_ino;
  }
  NameTable* table = level.table ? &*level.table : nullptr;
  if (table != nullptr && table->shows_unchanged(inode, mtime, ctime)) return table;
  // File system time stamps come from the coarse clock. A table whose stamps
  // are older than the moment the read began shows every later change by a
  // new stamp; one stamped in the same tick may miss a change that follows,
  // so it serves this use only and is read again next time.
  timespec read_start{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &read_start);
  NameTable fresh;
  fresh.mtime = mtime;
  fresh.ctime = ctime;
  fresh.inode = inode;
  fresh.generation = ++generations_;
  fresh.trusted = before(mtime, read_start) && before(ctime, read_start);
  // With a visitor that has seen what it wanted, the read goes on only when
  // the directory holds a subdirectory: the next path most likely goes down
  // into it and needs the table anyway.
  bool wanted = visit != nullptr;
  bool holds_directory = false;
  bool cut = false;
  const std::function<bool()> read_more = [&] {
    cut = !wanted && !holds_directory;
    return !cut;
  };
  const bool read = for_each_entry(
      level.fd.get(),
      [&](std::string_view name, unsigned char type, uint64_t inode) {
        fresh.entries.push_back({std::string(name), type, static_cast<ino_t>(inode)});
        if (type == DT_DIR || type == DT_UNKNOWN) holds_directory = true;
        if (wanted && !(*visit)(name, type)) wanted = false;
        return true;
      },
      at_start, visit != nullptr ? &read_more : nullptr);
  if (cut_short != nullptr) *cut_short = read && cut;
  if (!read || cut) {
    level.table.reset();
    return nullptr;
  }
  level.table = std::move(fresh);
  return &*level.table;
}

void DosTree::name_entries(NameTable& table) {
  if (table.named) return;
  table.names.clear();
  table.names.reserve(table.entries.size());
  for (size_t i = 0; i < table.entries.size(); ++i) {
    const std::string& host = table.entries[i].host;
    std::string dos = dos_name(host);
    const bool aliased = dos.size() != host.size() || dos != host;
    table.names.push_back({upper_case(dos), i, aliased});
  }
  std::sort(table.names.begin(), table.names.end(), [&](const NameEntry& a, const NameEntry& b) {
    return a.folded != b.folded ? a.folded < b.folded
                                : table.entries[a.index].host < table.entries[b.index].host;
  });
  table.named = true;
}

namespace {

// The order of folded names, against a name not folded yet: the comparison
// folds it byte by byte, so that a look-up allocates nothing.
int compare_folded(std::string_view folded, std::string_view name) {
  const size_t common = std::min(folded.size(), name.size());
  for (size_t i = 0; i < common; ++i) {
    const auto a = static_cast<unsigned char>(folded[i]);
    const auto b = static_cast<unsigned char>(upper_byte(name[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  return folded.size() == name.size() ? 0 : (folded.size() < name.size() ? -1 : 1);
}

}  // namespace

const DosTree::HostEntry* DosTree::lookup_in(Level& level, std::string_view dos_component) {
  // nullptr with the host's errno when the directory cannot be read, with
  // ENOENT when nothing answers.
  const NameTable* current = fresh_table(level);
  if (current == nullptr) return nullptr;
  NameTable& table = *level.table;
  name_entries(table);
  auto first = std::lower_bound(table.names.begin(), table.names.end(), dos_component,
                                [](const NameEntry& entry, std::string_view key) {
                                  return compare_folded(entry.folded, key) < 0;
                                });
  const HostEntry* winner = nullptr;
  for (auto it = first; it != table.names.end() && compare_folded(it->folded, dos_component) == 0;
       ++it) {
    const HostEntry& entry = table.entries[it->index];
    if (entry.removed) continue;
    const bool byte_equal =
        it->aliased ? dos_name(entry.host) == dos_component : entry.host == dos_component;
    if (byte_equal) return &entry;
    if (winner == nullptr) winner = &entry;
  }
  if (winner == nullptr) errno = ENOENT;
  return winner;
}

std::optional<std::string> DosTree::lookup(Level& level, std::string_view dos_component) {
  const HostEntry* entry = lookup_in(level, dos_component);
  if (entry == nullptr) return std::nullopt;
  return entry->host;
}

namespace {

// Whether a host entry spelled exactly as `dos_component` would be the one
// it answers to, whatever else the directory holds: such an entry is its own
// DOS name and byte-equal, and no alias (which has a "~") can equal it.
bool answers_as_itself(std::string_view dos_component) {
  if (dos_component.empty() || dos_component == "." || dos_component == "..") return false;
  return std::none_of(dos_component.begin(), dos_component.end(), [](char c) {
    return c == '/' || c == '~' || breaks_dos_name(static_cast<unsigned char>(c));
  });
}

}  // namespace

bool DosTree::names_file(int dir_fd, std::string_view dos_component, ino_t inode) {
  Level* level = level_of(dir_fd);
  if (level == nullptr || !entries_show_inodes_) return false;
  const HostEntry* entry = lookup_in(*level, dos_component);
  return entry != nullptr && entry->type == DT_REG && entry->inode == inode;
}

std::optional<std::string> DosTree::find_entry(int dir_fd, std::string_view dos_component,
                                               std::optional<struct stat>* status) {
  if (status != nullptr) status->reset();
  Level* level = level_of(dir_fd);
  if (level == nullptr) return lookup_entry(dir_fd, dos_component);
  if (answers_as_itself(dos_component)) {
    const std::string host(dos_component);
    struct stat st;
    if (files_->stat_at(dir_fd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (status != nullptr) *status = st;
      return host;
    }
  }
  return lookup(*level, dos_component);
}

bool DosTree::open_child(int parent_fd, const std::string& host, Level& out) {
  for (;;) {
    out.fd.reset(
        files_->open_at(parent_fd, host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (out.fd.valid()) break;
    if (errno == ELOOP) errno = ENOTDIR;
    // Out of descriptors: the levels kept open only save time; with one of
    // them closed the open is tried again.
    if ((errno == EMFILE || errno == ENFILE) && make_room(parent_fd)) continue;
    return false;
  }
  Identity id;
  if (!files_->identify(out.fd.get(), id)) return false;
  // Another file system, or another mount of the drive's own (a bind
  // mount), is never entered.
  if (!drive_->holds(id) || id.mount_root) {
    out.fd.reset();
    errno = EXDEV;
    return false;
  }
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
  struct stat st;
  if (files_->stat_at(parent.fd.get(), host->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(st.st_mode) || st.st_dev != child.device || st.st_ino != child.inode) {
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
  if (offered_) {
    offered_.reset();
    freed = true;
  }
  for (size_t i = 1; !freed && i < levels_.size(); ++i) {
    if (!levels_[i].fd.valid() || levels_[i].fd.get() == keep_fd) continue;
    levels_[i].fd.reset();
    levels_[i].table.reset();
    --open_levels_;
    freed = true;
  }
  // Descriptors let go of for another thread to close are closed here.
  if (!retired_.empty()) {
    retired_.clear();
    freed = true;
  }
  errno = saved;
  return freed;
}

void DosTree::close_shallow_levels() {
  for (size_t i = 1; open_levels_ > kMaxOpenLevels && i < levels_.size(); ++i) {
    if (!levels_[i].fd.valid()) continue;
    retire(std::move(levels_[i].fd));
    levels_[i].table.reset();
    --open_levels_;
  }
}

bool DosTree::path_leads_to(size_t depth) {
  // One look-up of the whole host path from the root: when it ends at the
  // very directory that level `depth` holds open, no level above it has been
  // renamed, removed or replaced. A link put in a component's place leads
  // elsewhere, or to the same directory, which is then still the right one.
  std::string path;
  for (size_t i = 1; i <= depth; ++i) {
    if (i > 1) path += '/';
    path += levels_[i].host;
  }
  if (path.size() >= kCheckablePath) return false;
  struct stat st;
  return files_->stat_at(levels_[0].fd.get(), path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(st.st_mode) && st.st_dev == levels_[depth].device &&
         st.st_ino == levels_[depth].inode;
}

int DosTree::open_directory(const std::vector<std::string>& components, std::string* dos_path) {
  if (!ensure_root()) return -1;
  if (dos_path != nullptr) *dos_path = "C:\\";
  size_t shared = 0;
  while (shared < components.size() && shared + 1 < levels_.size() &&
         levels_[shared + 1].dos == components[shared]) {
    ++shared;
  }
  if (shared > 0 && (reads_ahead_only_ || path_leads_to(shared))) {
    if (dos_path != nullptr) {
      for (size_t i = 1; i <= shared; ++i) {
        append_dos_name(*dos_path, levels_[i].host);
        *dos_path += '\\';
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
      if (child.dos == components[k] && (!levels_[k].fd.valid() || !child.fd.valid() ||
                                         reads_ahead_only_ || still_valid(levels_[k], child))) {
        if (dos_path != nullptr) {
          append_dos_name(*dos_path, child.host);
          *dos_path += '\\';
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
    if (!adopt(k, *found, child) && !open_child(levels_[k].fd.get(), found->host, child)) return -1;
    if (levels_[k].table) child.parent_generation = levels_[k].table->generation;
    levels_.push_back(std::move(child));
    ++open_levels_;
    close_shallow_levels();
    if (dos_path != nullptr) {
      append_dos_name(*dos_path, levels_.back().host);
      *dos_path += '\\';
    }
  }
  // Deeper levels stay: the next path usually goes on below them.
  if (!levels_[components.size()].fd.valid() && !reopen(components.size())) return -1;
  return levels_[components.size()].fd.get();
}

bool DosTree::adopt(size_t parent, const HostEntry& entry, Level& child) {
  if (!offered_) return false;
  const std::string& host = entry.host;
  // The host path read ahead must be this one: the parent's, then `host`.
  std::string_view path = offered_->host_path;
  for (size_t i = 1; i <= parent; ++i) {
    const std::string& step = levels_[i].host;
    if (path.size() <= step.size() || path.compare(0, step.size(), step) != 0 ||
        path[step.size()] != '/') {
      return false;
    }
    path.remove_prefix(step.size() + 1);
  }
  if (path != host) return false;
  // The name must lead, now, to the very directory that was read ahead:
  // the parent's table, just found current, shows it by its inode number;
  // failing that, the entry itself is looked at.
  Prefetched level = std::move(*offered_);
  offered_.reset();
  const bool shown = entries_show_inodes_ && entry.type == DT_DIR && entry.inode == level.inode;
  if (level.device != drive_->device() || !shown) {
    struct stat st;
    if (files_->stat_at(levels_[parent].fd.get(), host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode) || st.st_dev != drive_->device() || st.st_dev != level.device ||
        st.st_ino != level.inode) {
      retire(std::move(level.fd));
      return false;
    }
  }
  child.host = host;
  child.device = level.device;
  child.inode = level.inode;
  child.fd = std::move(level.fd);
  child.table = std::move(level.table);
  child.table->generation = ++generations_;  // numbers of this tree's own
  child.at_start = false;
  return true;
}

std::optional<DosTree::Prefetched> DosTree::read_ahead(const std::vector<std::string>& components) {
  if (components.empty()) return std::nullopt;
  const int fd = open_directory(components);
  if (fd < 0) return std::nullopt;
  Level& level = levels_[components.size()];
  const NameTable* table = fresh_table(level);
  if (table == nullptr || !table->trusted) return std::nullopt;
  // The taker looks its subdirectories up by name next: the names are
  // sorted here, off its way.
  for (const HostEntry& entry : table->entries) {
    if (entry.type == DT_DIR || entry.type == DT_UNKNOWN) {
      name_entries(*level.table);
      break;
    }
  }
  // An open of its own, not a duplicate: a duplicate would share this tree's
  // reading position in the directory, and both trees read it.
  Prefetched out;
  out.fd.reset(files_->open_at(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!out.fd.valid()) return std::nullopt;
  for (size_t i = 1; i <= components.size(); ++i) {
    if (i > 1) out.host_path += '/';
    out.host_path += levels_[i].host;
  }
  out.device = level.device;
  out.inode = level.inode;
  out.table = *table;
  return out;
}

void DosTree::read_ahead_only() { reads_ahead_only_ = true; }

void DosTree::offer(std::optional<Prefetched> level) {
  if (offered_) retire(std::move(offered_->fd));
  offered_.reset();
  // Made for the drive of now: the tree starts over first if it changed.
  if (level && ensure_root()) offered_ = std::move(level);
}

void DosTree::drop_levels_from(size_t k) {
  for (size_t i = k; i < levels_.size(); ++i) {
    if (!levels_[i].fd.valid()) continue;
    --open_levels_;
    retire(std::move(levels_[i].fd));
  }
  levels_.resize(k);
}

void DosTree::retire(UniqueFd fd) {
  if (fd.valid() && retiring_) retired_.push_back(std::move(fd));
}

void DosTree::keep_retired(bool on) {
  retiring_ = on;
  if (!on) retired_.clear();
}

std::vector<UniqueFd> DosTree::take_retired() { return std::exchange(retired_, {}); }

std::optional<std::vector<DosTree::HostStep>> DosTree::host_steps(
    const std::vector<std::string>& components) {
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

bool DosTree::table_is_current(const std::vector<std::string>& components) {
  Level* level = cached_level(components);
  if (level == nullptr || !level->table) return false;
  struct stat st;
  return files_->stat_open(level->fd.get(), &st) == 0 &&
         level->table->shows_unchanged(st.st_ino, st.st_mtim, st.st_ctim);
}

void DosTree::note_removed(const std::vector<std::string>& components, const std::string& host,
                           bool was_current) {
  Level* level = cached_level(components);
  if (level == nullptr) return;
  const size_t depth = components.size();
  // The removed directory's own level, and what lay below it, are gone.
  if (levels_.size() > depth + 1 && levels_[depth + 1].host == host) {
    drop_levels_from(depth + 1);
    level = &levels_[depth];
  }
  if (!level->table) return;
  struct stat st;
  if (!was_current || files_->stat_open(level->fd.get(), &st) != 0) {
    level->table.reset();
    return;
  }
  // Marked rather than erased: a wide directory loses one entry per removal.
  NameTable& table = *level->table;
  name_entries(table);
  const std::string folded = upper_case(dos_name(host));
  auto it = std::lower_bound(
      table.names.begin(), table.names.end(), folded,
      [](const NameEntry& entry, const std::string& key) { return entry.folded < key; });
  for (; it != table.names.end() && it->folded == folded; ++it) {
    if (table.entries[it->index].host == host) table.entries[it->index].removed = true;
  }
  table.mtime = st.st_mtim;
  table.ctime = st.st_ctim;
}

bool DosTree::read_entries(int dir_fd, const EntryVisit& visit) {
  Level* level = level_of(dir_fd);
  if (level == nullptr) {
    return for_each_entry(dir_fd, [&](std::string_view name, unsigned char type, uint64_t) {
      return visit(name, type);
    });
  }
  bool cut_short = false;
  const uint64_t known = level->table ? level->table->generation : 0;
  const NameTable* table = fresh_table(*level, &visit, &cut_short);
  // A table read just now has handed its entries to the visitor already.
  if (cut_short) return true;
  if (table == nullptr) return false;
  if (table->generation != known) return true;
  for (const HostEntry& entry : table->entries) {
    if (!entry.removed && !visit(entry.host, entry.type)) break;
  }
  return true;
}

}  // namespace voidscan
