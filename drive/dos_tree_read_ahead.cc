// Directories read ahead by one DOS tree and handed over to another, which
// takes them only where its own resolution leads to that very directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

#include "drive/directory_memory.h"
#include "drive/dos_tree.h"
#include "drive/drive.h"
#include "drive/drive_directory.h"
#include "host/file_identity.h"
#include "host/host_file_system.h"

namespace voidscan {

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
    if (!still_leads_to(*files_, *drive_, levels_[parent].fd.get(), host.c_str(),
                        directory_identity(level.device, level.inode))) {
      retire(std::move(level));
      return false;
    }
  }
  child.host = host;
  child.device = level.device;
  child.inode = level.inode;
  child.fd = std::move(level.fd);
  child.table = std::move(level.table);
  child.table->generation = ++generations_;  // numbers of this tree's own
  child.table_read_ahead = true;
  child.at_start = false;
  // What is left of it (its path) goes back with the table, later.
  retire(std::move(level));
  return true;
}

std::optional<DosTree::Prefetched> DosTree::read_ahead(const std::vector<std::string>& components) {
  if (components.empty()) return std::nullopt;
  // What the walk kept of a directory is confirmed by the taker with one
  // look, which costs it less than taking a reading over: such a directory
  // is not even opened where its parent's entry tells its inode.
  if (memory_ && entries_show_inodes_) {
    above_.assign(components.begin(), components.end() - 1);
    if (open_directory(above_) >= 0) {
      const HostEntry* entry = lookup_in(levels_[above_.size()], components.back());
      if (entry != nullptr && entry->type == DT_DIR &&
          memory_->holds(drive_->device(), entry->inode)) {
        return std::nullopt;
      }
    }
  }
  const int fd = open_directory(components);
  if (fd < 0) return std::nullopt;
  Level& level = levels_[components.size()];
  if (memory_ && memory_->holds(level.device, level.inode)) return std::nullopt;
  const NameTable* table = fresh_table(level);
  if (table == nullptr || !table->trusted) return std::nullopt;
  // The taker looks its subdirectories up by name next: the names are
  // sorted here, off its way.
  bool holds_directory = false;
  for (const HostEntry& entry : table->entries) {
    if (entry.type == DT_DIR || entry.type == DT_UNKNOWN) {
      if (table->entries.size() > NameTable::kScanned) name_entries(*level.table);
      holds_directory = true;
      break;
    }
  }
  Prefetched out;
  if (holds_directory) {
    // The coming paths go on below it, so this tree keeps it open. The taker
    // gets a duplicate, which shares the reading position in the directory:
    // from now on only the taker reads through it, and a read this tree
    // needs of it again is made through an open of its own (fresh_table).
    out.fd.reset(files_->duplicate(level.fd.get()));
    if (!out.fd.valid()) return std::nullopt;
    level.shared = true;
    out.table = *table;
  } else {
    // No path goes on below a directory without subdirectories: the taker
    // gets this tree's own descriptor and table, which it opens and reads
    // again should one turn up.
    out.fd = std::move(level.fd);
    --open_levels_;
    out.table = std::move(*level.table);
    level.table.reset();
  }
  for (size_t i = 1; i <= components.size(); ++i) {
    if (i > 1) out.host_path += '/';
    out.host_path += levels_[i].host;
  }
  out.device = level.device;
  out.inode = level.inode;
  return out;
}

bool DosTree::take_offered(const std::string& dos, const std::string& host, const std::string& path,
                           const Identity* seen) {
  if (!offered_ || offered_->host_path != path) return false;
  Prefetched level = std::move(*offered_);
  offered_.reset();
  // Read ahead for the very path; its entries serve only while one look at
  // the path now finds that directory with the stamps it was read with.
  Identity now;
  if (seen == nullptr) {
    if (!look_at_drive_directory(*files_, *drive_, levels_[0].fd.get(), path.c_str(), now)) {
      retire(std::move(level));
      return false;
    }
    seen = &now;
  }
  if (seen->device != level.device ||
      !level.table.shows_unchanged(seen->inode, seen->mtime, seen->ctime)) {
    retire(std::move(level));
    return false;
  }
  Remembered taken;
  taken.table = std::move(level.table);
  taken.table.generation = ++generations_;
  for (const HostEntry& entry : taken.table.entries) {
    if (entry.type == DT_UNKNOWN) taken.typed = false;
  }
  taken.dos = dos;
  taken.host = host;
  remembered_.push_back(std::move(taken));
  // Its descriptor goes back to the thread that opened it.
  retire(std::move(level));
  return true;
}

void DosTree::read_ahead_only() { reads_ahead_only_ = true; }

void DosTree::offer(std::optional<Prefetched> level) {
  if (offered_) retire(std::move(*offered_));
  offered_.reset();
  // Made for the drive of now: the tree starts over first if it changed.
  if (level && ensure_root()) offered_ = std::move(level);
}

}  // namespace voidscan
