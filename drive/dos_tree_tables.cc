// The DOS tree's tables of directory entries: read once, trusted while the
// directory's stamps are those they were read with, looked up by folded DOS
// name.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "dos/dos_names.h"
#include "dos/drive_name.h"
#include "dos/upper_case.h"
#include "drive/directory_memory.h"
#include "drive/dos_lookup.h"
#include "drive/dos_tree.h"
#include "drive/drive.h"
#include "drive/drive_directory.h"
#include "host/directory_reader.h"
#include "host/file_identity.h"
#include "host/host_file_system.h"
#include "host/reading_stamps.h"

namespace voidscan {

bool DosTree::NameTable::shows_unchanged(ino_t now_inode, const timespec& now_mtime,
                                         const timespec& now_ctime) const {
  return ReadingStamps{inode, mtime, ctime, trusted}.unchanged(now_inode, now_mtime, now_ctime);
}

const DosTree::NameTable* DosTree::fresh_table(Level& level, const EntryVisit* visit,
                                               bool* cut_short) {
  // A level opened and not read since has the stamps of its opening, which
  // are older than anything a read from now on can see.
  timespec mtime;
  timespec ctime;
  ino_t inode = level.inode;
  const bool at_start = std::exchange(level.at_start, false);
  const bool looked_at = std::exchange(level.looked_at, false);
  if (at_start) {
    mtime = level.opened_mtime;
    ctime = level.opened_ctime;
  } else if (looked_at) {
    mtime = level.seen_mtime;
    ctime = level.seen_ctime;
  } else {
    struct stat st;
    if (files_->stat_open(level.fd.get(), &st) != 0) return nullptr;
    mtime = st.st_mtim;
    ctime = st.st_ctim;
    inode = st.st_ino;
  }
  NameTable* table = level.table ? &*level.table : nullptr;
  if (table != nullptr && table->shows_unchanged(inode, mtime, ctime)) return table;
  if (memory_ && recall(level, inode, mtime, ctime, visit)) return &*level.table;
  // File system time stamps come from the coarse clock. A table whose stamps
  // are older than the moment the read began shows every later change by a
  // new stamp; one stamped in the same tick may miss a change that follows,
  // so it serves this use only and is read again next time.
  NameTable fresh;
  fresh.mtime = mtime;
  fresh.ctime = ctime;
  fresh.inode = inode;
  fresh.generation = ++generations_;
  fresh.trusted = ReadingStamps::before_reading(inode, mtime, ctime).trusted;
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
      *files_, level.fd.get(),
      [&](std::string_view name, unsigned char type, uint64_t inode) {
        fresh.entries.push_back({std::string(name), type, static_cast<ino_t>(inode)});
        if (type == DT_DIR || type == DT_UNKNOWN) holds_directory = true;
        if (wanted && !(*visit)(name, type)) wanted = false;
        return true;
      },
      {.at_start = at_start,
       .read_more = visit != nullptr ? &read_more : nullptr,
       .ends_marked = ends_marked_});
  if (cut_short != nullptr) *cut_short = read && cut;
  drop_table(level);
  if (!read || cut) return nullptr;
  level.table = std::move(fresh);
  return &*level.table;
}

bool DosTree::recall(Level& level, ino_t inode, const timespec& mtime, const timespec& ctime,
                     const EntryVisit* visit) {
  NameTable recalled;
  const bool known = memory_->recall(
      level.device, inode, mtime, ctime, [&](size_t count) { recalled.entries.reserve(count); },
      [&](std::string_view name, unsigned char type, uint64_t entry_inode) {
        recalled.entries.push_back({std::string(name), type, static_cast<ino_t>(entry_inode)});
      });
  if (!known) return false;
  // The stamps now are those of a complete read that began after them.
  recalled.mtime = mtime;
  recalled.ctime = ctime;
  recalled.inode = inode;
  recalled.trusted = true;
  recalled.generation = ++generations_;
  drop_table(level);
  level.table = std::move(recalled);
  if (visit != nullptr) {
    for (const HostEntry& entry : level.table->entries) {
      if (!(*visit)(entry.host, entry.type)) break;
    }
  }
  return true;
}

void DosTree::name_entries(NameTable& table) {
  if (table.named) return;
  table.names.clear();
  table.names.reserve(table.entries.size());
  for (size_t i = 0; i < table.entries.size(); ++i) {
    const std::string& host = table.entries[i].host;
    // The DOS name, folded in place: one string for each entry.
    const bool aliased = !is_own_dos_name(host);
    std::string folded;
    append_dos_name(folded, host);
    for (char& c : folded) c = upper_byte(c);
    table.names.push_back({std::move(folded), i, aliased});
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

const DosTree::HostEntry* DosTree::scan_for(const std::vector<HostEntry>& entries,
                                            std::string_view dos_component) {
  const HostEntry* winner = nullptr;
  bool winner_equal = false;
  for (const HostEntry& entry : entries) {
    if (entry.removed || !dos_name_matches(entry.host, dos_component)) continue;
    const bool byte_equal = is_own_dos_name(entry.host) ? entry.host == dos_component
                                                        : dos_name(entry.host) == dos_component;
    if (winner == nullptr || stands_before(entry.host, byte_equal, winner->host, winner_equal)) {
      winner = &entry;
      winner_equal = byte_equal;
    }
  }
  return winner;
}

const DosTree::HostEntry* DosTree::lookup_in(Level& level, std::string_view dos_component) {
  // nullptr with the host's errno when the directory cannot be read, with
  // ENOENT when nothing answers.
  const NameTable* current = fresh_table(level);
  if (current == nullptr) return nullptr;
  return lookup_in_table(*level.table, dos_component);
}

const DosTree::HostEntry* DosTree::lookup_in_table(NameTable& table,
                                                   std::string_view dos_component) {
  // Most directories hold a few entries: scanning them costs less than
  // sorting their names.
  if (table.entries.size() <= NameTable::kScanned) {
    const HostEntry* found = scan_for(table.entries, dos_component);
    if (found == nullptr) errno = ENOENT;
    return found;
  }
  name_entries(table);
  auto first = std::lower_bound(table.names.begin(), table.names.end(), dos_component,
                                [](const NameEntry& entry, std::string_view key) {
                                  return compare_folded(entry.folded, key) < 0;
                                });
  // The names that answer are in byte order of their host names here: the
  // first byte-equal one stands before every later one.
  const HostEntry* winner = nullptr;
  bool winner_equal = false;
  for (auto it = first; it != table.names.end() && compare_folded(it->folded, dos_component) == 0;
       ++it) {
    const HostEntry& entry = table.entries[it->index];
    if (entry.removed) continue;
    const bool byte_equal =
        it->aliased ? dos_name(entry.host) == dos_component : entry.host == dos_component;
    if (winner == nullptr || stands_before(entry.host, byte_equal, winner->host, winner_equal)) {
      winner = &entry;
      winner_equal = byte_equal;
    }
    if (byte_equal) break;
  }
  if (winner == nullptr) errno = ENOENT;
  return winner;
}

std::optional<std::string> DosTree::lookup(Level& level, std::string_view dos_component) {
  const HostEntry* entry = lookup_in(level, dos_component);
  if (entry == nullptr) return std::nullopt;
  return entry->host;
}

bool DosTree::answers_as_itself(std::string_view dos_component) {
  if (dos_component.empty() || dos_component == "." || dos_component == "..") return false;
  return dos_component.find_first_of("/~") == std::string_view::npos &&
         is_own_dos_name(dos_component);
}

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
  if (level == nullptr) return lookup_entry(*files_, dir_fd, dos_component);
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

bool DosTree::table_is_current(const std::vector<std::string>& components) {
  Level* level = cached_level(components);
  if (level == nullptr || !level->table) return false;
  struct stat st;
  return files_->stat_open(level->fd.get(), &st) == 0 &&
         level->table->shows_unchanged(st.st_ino, st.st_mtim, st.st_ctim);
}

void DosTree::note_removed(const std::vector<std::string>& components, const std::string& host,
                           bool was_current) {
  const size_t depth = components.size();
  // The chain of remembered levels through that directory: the removed one
  // and what lay below it are gone, and its parent no longer holds it.
  size_t through = 0;
  while (through < depth && through < remembered_.size() &&
         remembered_[through].dos == components[through]) {
    ++through;
  }
  if (through == depth) {
    if (remembered_.size() > depth && remembered_[depth].host == host) let_go_of_levels_from(depth);
    if (depth > 0) {
      for (HostEntry& entry : remembered_[depth - 1].table.entries) {
        if (entry.host == host) entry.removed = true;
      }
    }
  }
  Level* level = cached_level(components);
  if (level == nullptr) return;
  // The removed directory's own level, and what lay below it, are gone.
  if (levels_.size() > depth + 1 && levels_[depth + 1].host == host) {
    drop_levels_from(depth + 1);
    level = &levels_[depth];
  }
  if (!level->table) return;
  struct stat st;
  if (!was_current || files_->stat_open(level->fd.get(), &st) != 0) {
    drop_table(*level);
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
    return for_each_entry(
        *files_, dir_fd,
        [&](std::string_view name, unsigned char type, uint64_t) { return visit(name, type); });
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

void DosTree::prefetch_below(const NameTable& table) const {
  if (!entries_show_inodes_) return;
  for (const HostEntry& entry : table.entries) {
    if (entry.type == DT_DIR) memory_->prefetch(entry.inode);
  }
}

DosTree::Remembered DosTree::reused_level() {
  Remembered level;
  if (spare_.empty()) return level;
  Remembered& spare = spare_.back();
  level.dos.swap(spare.dos);
  level.host.swap(spare.host);
  level.dos.clear();
  level.host.clear();
  level.table.entries.swap(spare.table.entries);
  level.table.names.swap(spare.table.names);
  level.table.names.clear();
  spare_.pop_back();
  return level;
}

void DosTree::keep_room_of(Remembered&& level) {
  if (spare_.size() < kSpareLevels && level.table.entries.capacity() <= kSpareEntries) {
    spare_.push_back(std::move(level));
  }
}

void DosTree::let_go_of_levels_from(size_t k) {
  while (remembered_.size() > k) {
    keep_room_of(std::move(remembered_.back()));
    remembered_.pop_back();
  }
}

void DosTree::EntryFill::add(std::string_view name, unsigned char type, ino_t inode) {
  if (count_ < entries_.size()) {
    HostEntry& entry = entries_[count_];
    entry.host.assign(name);
    entry.type = type;
    entry.inode = inode;
    entry.removed = false;
  } else {
    entries_.push_back({std::string(name), type, inode});
  }
  ++count_;
}

void DosTree::push_level(Remembered&& level, const std::string& dos, const std::string& host) {
  level.dos = dos;
  level.host = host;
  level.path_end = remembered_path_.size();
  remembered_.push_back(std::move(level));
  prefetch_below(remembered_.back().table);
}

bool DosTree::remember_level(const std::string& dos, const std::string& host, const Identity& now,
                             const DirectoryMemory::Records* records) {
  Remembered level = reused_level();
  NameTable& table = level.table;
  const DirectoryMemory::Records found =
      records != nullptr ? *records : memory_->records_of(now.device, now.inode);
  EntryFill fill(table.entries);
  const bool known = found.recall(
      now.mtime, now.ctime, [&](size_t count) { table.entries.reserve(count); },
      [&](std::string_view name, unsigned char type, uint64_t entry_inode) {
        fill.add(name, type, static_cast<ino_t>(entry_inode));
        if (type == DT_UNKNOWN) level.typed = false;
      });
  if (!known) {
    keep_room_of(std::move(level));
    return false;
  }
  fill.done();
  // The stamps now are those of a complete read that began after them.
  table.mtime = now.mtime;
  table.ctime = now.ctime;
  table.inode = now.inode;
  table.trusted = true;
  table.generation = ++generations_;
  push_level(std::move(level), dos, host);
  return true;
}

bool DosTree::remember_unlooked(const std::string& dos, const std::string& host, ino_t inode,
                                const DirectoryMemory::Records& records) {
  Remembered level = reused_level();
  NameTable& table = level.table;
  EntryFill fill(table.entries);
  const bool known = records.recall_sole(
      table.mtime, table.ctime, [&](size_t count) { table.entries.reserve(count); },
      [&](std::string_view name, unsigned char type, uint64_t entry_inode) {
        fill.add(name, type, static_cast<ino_t>(entry_inode));
        if (type == DT_UNKNOWN) level.typed = false;
      });
  fill.done();
  if (!known || !level.typed) {
    keep_room_of(std::move(level));
    return false;
  }
  // The stamps are those the walk's complete read began with; the look
  // that confirms this level must find them again.
  table.inode = inode;
  table.trusted = true;
  table.generation = ++generations_;
  level.unconfirmed = true;
  push_level(std::move(level), dos, host);
  return true;
}

bool DosTree::read_level(const std::string& dos, const std::string& host, const std::string& path) {
  UniqueFd fd(files_->open_directory_beneath(levels_[0].fd.get(), path.c_str()));
  if (!fd.valid()) return false;
  Identity id;
  if (!files_->identify(fd.get(), id) || !is_drive_directory(*drive_, id)) return false;
  Remembered level;
  NameTable& table = level.table;
  table.mtime = id.mtime;
  table.ctime = id.ctime;
  table.inode = id.inode;
  table.trusted = ReadingStamps::before_reading(id.inode, id.mtime, id.ctime).trusted;
  table.generation = ++generations_;
  const bool read = for_each_entry(
      *files_, fd.get(),
      [&](std::string_view name, unsigned char type, uint64_t inode) {
        table.entries.push_back({std::string(name), type, static_cast<ino_t>(inode)});
        if (type == DT_UNKNOWN) level.typed = false;
        return true;
      },
      {.at_start = true, .ends_marked = ends_marked_});
  if (!read) return false;
  push_level(std::move(level), dos, host);
  return true;
}

bool DosTree::view_remembered(const std::vector<std::string>& components, std::string* dos_path,
                              bool defer_look) {
  if (!memory_ || components.empty() || !ensure_root()) return false;
  const int root_fd = levels_[0].fd.get();
  const size_t depth = components.size();
  size_t kept = 0;
  while (kept < depth && kept < remembered_.size() && remembered_[kept].dos == components[kept]) {
    ++kept;
  }
  // A level not looked at yet serves only the view of that very directory,
  // never the resolution of a path below it.
  if (kept > 0 && kept < depth && remembered_[kept - 1].unconfirmed) --kept;
  let_go_of_levels_from(kept);
  // The host path of what is kept, one look-up from the root.
  std::string& path = remembered_path_;
  path.resize(kept > 0 ? remembered_[kept - 1].path_end : 0);
  if (kept == depth) {
    // The very directory handed out before: the look at it now must find it
    // as it was then.
    if (path.size() >= kCheckablePath) return false;
    Identity now;
    if (!look_at_drive_directory(*files_, *drive_, root_fd, path.c_str(), now) ||
        now.device != drive_->device()) {
      let_go_of_levels_from(kept - 1);
      return false;
    }
    if (!remembered_.back().table.shows_unchanged(now.inode, now.mtime, now.ctime)) {
      // Changed since: read as it is now.
      const std::string host = std::move(remembered_.back().host);
      let_go_of_levels_from(kept - 1);
      if (!read_level(components[depth - 1], host, path)) return false;
    } else {
      // A level handed out before any look is confirmed by this one.
      remembered_.back().unconfirmed = false;
    }
  }
  for (size_t k = kept; k < depth; ++k) {
    // The root's table is the tree's own, checked against the root as it is
    // now; a deeper one is the walk's, confirmed when it was reached.
    const HostEntry* entry = k == 0 ? lookup_in(levels_[0], components[0])
                                    : lookup_in_table(remembered_[k - 1].table, components[k]);
    if (entry == nullptr || (entry->type != DT_DIR && entry->type != DT_UNKNOWN)) return false;
    // Where the entry tells the directory's inode and the walk kept nothing
    // of it (a directory it only named), no look can make its reading
    // serve: it is read now. One look-up of what the walk kept of the inode
    // serves every question asked of it below.
    const bool named = entries_show_inodes_ && entry->type == DT_DIR;
    DirectoryMemory::Records records;
    if (named) records = memory_->records_of(drive_->device(), entry->inode);
    const bool unknown = named && !records.any();
    const std::string host = entry->host;
    const ino_t entry_inode = entry->inode;
    if (k > 0) path += '/';
    path += host;
    if (path.size() >= kCheckablePath) return false;
    // One look at the whole host path from the root: where it ends at the
    // directory the walk read, with the stamps it had before that read, no
    // level above has been renamed, removed or replaced since, and the
    // directory holds what the walk found in it.
    // The directory itself, where the step will view it again: the walk's
    // record of the inode its entry names stands until that view looks.
    if (!unknown && defer_look && k + 1 == depth && named &&
        remember_unlooked(components[k], host, entry_inode, records)) {
      continue;
    }
    if (!unknown) {
      Identity now;
      if (!look_at_drive_directory(*files_, *drive_, root_fd, path.c_str(), now) ||
          now.device != drive_->device()) {
        return false;
      }
      // The records found by the entry's inode are those of the directory
      // the look found where it is that very inode.
      const bool same = named && now.inode == entry_inode;
      if (remember_level(components[k], host, now, same ? &records : nullptr)) continue;
    }
    // Otherwise the directory is read as it is now, opened by the same whole
    // host path in one resolution that follows no link and crosses no mount.
    if (!read_level(components[k], host, path)) return false;
  }
  // An entry without its type would need a look of its own, through a
  // descriptor of the directory: such a directory is opened.
  if (!remembered_.back().typed) return false;
  if (dos_path != nullptr) {
    std::string& shown = remembered_shown_;
    size_t made = 0;
    while (made < remembered_.size() && remembered_[made].shown_end != 0) ++made;
    if (made > 0) {
      shown.resize(remembered_[made - 1].shown_end);
    } else {
      shown = kDriveRoot;
    }
    for (size_t i = made; i < remembered_.size(); ++i) {
      append_dos_name(shown, remembered_[i].host);
      shown += '\\';
      remembered_[i].shown_end = shown.size();
    }
    *dos_path = shown;
  }
  return true;
}

DosTree::View DosTree::view_directory(const std::vector<std::string>& components,
                                      std::string* dos_path, Look look) {
  View view;
  const bool defer_look = look == Look::kWhenViewedAgain && in_step_ && step_viewed_again_;
  if (view_remembered(components, dos_path, defer_look)) {
    view.remembered = true;
    view.unconfirmed = remembered_.back().unconfirmed;
    return view;
  }
  view.fd = open_directory(components, dos_path);
  return view;
}

bool DosTree::read_entries(const View& view, const EntryVisit& visit) {
  if (!view.remembered) return read_entries(view.fd, visit);
  for (const HostEntry& entry : remembered_.back().table.entries) {
    if (!entry.removed && !visit(entry.host, entry.type)) break;
  }
  return true;
}

}  // namespace voidscan
