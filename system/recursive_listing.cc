#include "system/recursive_listing.h"

#include <errno.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "console/keyboard.h"
#include "dos/dos_names.h"
#include "drive/dos_tree.h"
#include "drive/drive.h"
#include "drive/drive_directory.h"
#include "host/host_file_system.h"
#include "host/processors.h"
#include "readahead/listing_read_ahead.h"
#include "readahead/subdirectory_reads.h"
#include "system/listing_output.h"

namespace voidscan {

namespace {

// Levels whose descriptors stay open; deeper walks close the shallowest and
// reopen it on the way back up.
constexpr size_t kOpenLevels = 32;
// ".." components put into one reopening path, well below PATH_MAX.
constexpr size_t kUpStepsPerOpen = 1000;
// Directories the walk keeps in the memory before it hands them over: the
// memory's lock is the reading threads' as well.
constexpr size_t kHandOverEvery = 64;

bool lacks_resource(int host_errno) {
  return host_errno == EMFILE || host_errno == ENFILE || host_errno == ENOMEM;
}

// A directory on the current path whose subdirectories are being visited.
struct Level {
  int fd;          // -1 while closed to bound the descriptors in use
  bool reachable;  // false when it could not be reopened: children not entered
  ino_t inode;     // to recognise it when reopening
  size_t next;     // next child to visit, in the child pool
  size_t end;      // one past its last child
  size_t first;    // its first child; the pools are cut back to here on leaving
  size_t names_mark;
  size_t path_length;  // of its DOS path, trailing backslash included
};

class ListingWalk {
 public:
  ListingWalk(HostFileSystem& fs, const Drive& drive, DosTree& spares, int start_fd, int out_fd)
      : fs_(fs),
        drive_(drive),
        spares_(spares),
        start_fd_(start_fd),
        drive_id_(fs, drive),
        out_(fs, out_fd),
        memory_(std::make_shared<DirectoryMemory>(drive.device())),
        kept_(*memory_) {
    names_.reserve(64 * 1024);
    children_.reserve(4 * 1024);
    const unsigned processors = usable_processors();
    const unsigned workers = ListingReadAhead::workers_for(processors);
    if (workers > 0) {
      read_ahead_ =
          std::make_unique<ListingReadAhead>(fs_, drive_, drive_id_, workers, memory_.get(),
                                             ListingReadAhead::waiting_workers_for(processors));
      if (!read_ahead_->active()) read_ahead_.reset();
    }
  }

  ~ListingWalk() {
    // The threads are joined before any descriptor they may read through
    // is closed.
    read_ahead_.reset();
    for (const Level& level : levels_) {
      if (level.fd >= 0) fs_.close(level.fd);
    }
  }

  bool run(const std::string& start_path, Keyboard* keyboard) {
    path_ = start_path;
    const int fd = open_at(start_fd_, ".", 0);
    Identity id;
    if (fd < 0 || !fs_.identify_at(fd, "", id)) {
      const int error = errno;
      if (fd >= 0) fs_.close(fd);
      if (exhausting(error)) return out_.flush();
      write_header(false, 0);
    } else {
      enter(fd, id);
    }
    while (!levels_.empty() && out_.ok() && exhausted_ == 0) {
      if (keyboard != nullptr) keyboard->between_directories();
      visit_next();
    }
    return out_.flush();
  }

  int exhausted() const { return exhausted_; }

  // What the walk read of the directories, for whoever looks at them next.
  std::shared_ptr<const DirectoryMemory> memory() {
    // The threads that read ahead hand over the last of what they read as
    // they end.
    read_ahead_.reset();
    kept_.hand_over();
    memory_->seal();
    return memory_;
  }

 private:
  // A failure for want of descriptors or memory ends the walk; any other is
  // the directory's own and is listed as such.
  bool exhausting(int host_errno) {
    if (lacks_resource(host_errno)) exhausted_ = host_errno;
    return exhausted_ != 0;
  }

  // Lets go of something kept only to save time: the reading ahead first,
  // then the descriptor of the shallowest open level above `keep` (reopened
  // on the way back up), then the tree's. False when nothing is left to let
  // go of.
  bool step_back(size_t keep) {
    if (read_ahead_) {
      read_ahead_.reset();
      return true;
    }
    for (size_t depth = 0; depth < keep && depth < levels_.size(); ++depth) {
      Level& level = levels_[depth];
      if (level.fd < 0) continue;
      fs_.close(level.fd);
      level.fd = -1;
      return true;
    }
    // Last, what the interpreter's own tree keeps open to save time.
    return spares_.release_spare(-1);
  }

  // open_directory_at, stepping back as long as descriptors run short.
  int open_at(int dir_fd, const char* name, size_t keep) {
    for (;;) {
      const int fd = open_directory_at(fs_, dir_fd, name);
      if (fd >= 0 || !lacks_resource(errno)) return fd;
      const int error = errno;
      if (!step_back(keep)) {
        exhausted_ = error;
        errno = error;
        return -1;
      }
    }
  }

  void visit_next() {
    const size_t depth = levels_.size() - 1;
    Level& level = levels_[depth];
    if (level.next == level.end) {
      leave();
      return;
    }
    const size_t index = level.next - level.first;
    const Child child = children_[level.next++];
    const char* name = names_.data() + child.offset;
    path_.resize(level.path_length);
    append_dos_name(path_, std::string_view(name, child.length));
    path_ += '\\';
    if (!level.reachable) {
      if (read_ahead_) read_ahead_->pass(index);
      write_header(false, 0);
      return;
    }
    if (read_ahead_) {
      const ListingReadAhead::Directory* read = nullptr;
      switch (read_ahead_->take(index, &read)) {
        case ListingReadAhead::Read::kNoSubdirectories:
          write_header(true, 0);
          return;
        case ListingReadAhead::Read::kSubdirectories:
          enter_read(*read);
          return;
        case ListingReadAhead::Read::kNotRead:
          break;
      }
    }
    DriveDirectory child_dir = open_child(level.fd, name, depth);
    if (!child_dir.valid()) {
      if (exhausted_ != 0) return;
      switch (child_dir.refusal) {
        case DirectoryRefusal::kNotOpened:
          // Gone, or no longer a directory: nothing to list. Anything else
          // (permissions) is listed but not entered.
          if (child_dir.error != ENOENT && child_dir.error != ENOTDIR && child_dir.error != ELOOP) {
            write_header(false, 0);
          }
          return;
        case DirectoryRefusal::kNotIdentified:
          write_header(false, 0);
          return;
        case DirectoryRefusal::kOffDrive:
        case DirectoryRefusal::kNone:
          return;  // a mount point: another file system is neither listed nor entered
      }
    }
    enter(child_dir.fd.release(), child_dir.id);
  }

  // open_drive_directory, stepping back as long as descriptors run short.
  DriveDirectory open_child(int dir_fd, const char* name, size_t keep) {
    for (;;) {
      DriveDirectory opened = open_drive_directory(fs_, drive_, dir_fd, name);
      if (opened.valid() || opened.refusal == DirectoryRefusal::kOffDrive) return opened;
      if (opened.error == EINTR) continue;
      if (!lacks_resource(opened.error)) return opened;
      const int error = opened.error;
      if (!step_back(keep)) {
        exhausted_ = error;
        return opened;
      }
    }
  }

  // Lists the directory open as `fd`, which `id` describes (its DOS path in
  // path_) and, when it has subdirectories, makes it the deepest level;
  // otherwise closes it.
  void enter(int fd, const Identity& id) {
    const ino_t inode = id.inode;
    const size_t first = children_.size();
    const size_t names_mark = names_.size();
    const ReadingStamps stamps = ReadingStamps::before_reading(inode, id.mtime, id.ctime);
    const bool readable = read_subdirectories(fs_, drive_id_, fd, names_, children_, &all_);
    if (!readable && exhausting(errno)) {
      fs_.close(fd);
      return;
    }
    if (readable) remember(inode, stamps);
    const size_t count = children_.size() - first;
    write_header(readable, count);
    if (count == 0) {
      fs_.close(fd);
      return;
    }
    sort_children(names_, children_, first);
    if (read_ahead_) read_ahead_->push(fd, names_, children_, first);
    push_level(fd, inode, first, names_mark);
  }

  // Lists a directory read ahead, which has subdirectories, and makes it
  // the deepest level.
  void enter_read(const ListingReadAhead::Directory& read) {
    const size_t first = children_.size();
    const size_t names_mark = names_.size();
    names_.insert(names_.end(), read.names.begin(), read.names.end());
    for (Child child : read.children) {
      child.offset += names_mark;
      children_.push_back(child);
    }
    write_header(true, read.children.size());
    push_level(read.fd, read.inode, first, names_mark);
  }

  void remember(ino_t inode, const ReadingStamps& stamps) {
    kept_.remember(inode, stamps, all_);
    if (++not_handed_over_ < kHandOverEvery) return;
    kept_.hand_over();
    not_handed_over_ = 0;
  }

  void push_level(int fd, ino_t inode, size_t first, size_t names_mark) {
    levels_.push_back(
        Level{fd, true, inode, first, children_.size(), first, names_mark, path_.size()});
    if (levels_.size() > kOpenLevels) {
      const size_t depth = levels_.size() - 1 - kOpenLevels;
      Level& shallow = levels_[depth];
      if (shallow.fd >= 0) {
        if (read_ahead_) read_ahead_->suspend(depth);
        fs_.close(shallow.fd);
        shallow.fd = -1;
      }
    }
  }

  // Leaves the deepest level and every finished level above it; the nearest
  // level with children still to visit gets its descriptor back if needed.
  void leave() {
    int carrier = -1;  // the open descriptor nearest above the level popped to
    size_t up = 0;     // levels between the two
    do {
      Level& done = levels_.back();
      children_.resize(done.first);
      names_.resize(done.names_mark);
      if (done.fd >= 0) {
        if (carrier >= 0) fs_.close(carrier);
        carrier = done.fd;
        up = 0;
      }
      if (read_ahead_) read_ahead_->pop();
      levels_.pop_back();
      ++up;
    } while (!levels_.empty() && levels_.back().next == levels_.back().end);
    if (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.fd < 0 && level.reachable) reopen(carrier, up, levels_.size() - 1);
    }
    if (carrier >= 0) fs_.close(carrier);
  }

  // Gives level `depth` its descriptor again: `up` levels above `from` when
  // that is open, else by names down from the start directory. A directory
  // that moved or changed in the meantime is not found again.
  void reopen(int from, size_t up, size_t depth) {
    int fd = from >= 0 ? climb(from, up, depth) : -1;
    if (fd < 0 && exhausted_ == 0) fd = reopen_from_start(depth);
    if (exhausted_ != 0) {
      if (fd >= 0) fs_.close(fd);
      return;
    }
    Level& level = levels_[depth];
    level.fd = fd;
    level.reachable = fd >= 0;
    if (read_ahead_ && fd >= 0) read_ahead_->resume(depth, fd);
  }

  // Whether `id` is still the directory of level `depth`: the start
  // directory as it was opened (which may be the root of the drive's
  // mount), any other a directory of the drive.
  bool is_level(const Identity& id, size_t depth) const {
    const bool may_be_entered =
        depth == 0 ? id.is_directory && drive_.holds(id) : is_drive_directory(drive_, id);
    return may_be_entered &&
           same_file(id, directory_identity(drive_.device(), levels_[depth].inode));
  }

  int reopen_from_start(size_t depth) {
    int fd = open_at(start_fd_, ".", depth);
    for (size_t d = 0; fd >= 0; ++d) {
      Identity id;
      if (!fs_.identify_at(fd, "", id) || !is_level(id, d)) {
        fs_.close(fd);
        return -1;
      }
      if (d == depth) break;
      const Child& child = children_[levels_[d].next - 1];
      const int next = open_at(fd, names_.data() + child.offset, depth);
      fs_.close(fd);
      fd = next;
    }
    return fd;
  }

  // Opens the directory `up` levels above `from` and checks that it is still
  // the one recorded for level `depth`.
  int climb(int from, size_t up, size_t depth) {
    std::string dots;
    int fd = from;
    while (up > 0) {
      const size_t steps = std::min(up, kUpStepsPerOpen);
      dots.clear();
      for (size_t i = 0; i < steps; ++i) dots += i == 0 ? ".." : "/..";
      const int next = open_at(fd, dots.c_str(), depth);
      if (fd != from) fs_.close(fd);
      if (next < 0) return -1;
      fd = next;
      up -= steps;
    }
    Identity id;
    if (!fs_.identify_at(fd, "", id) || !is_level(id, depth)) {
      fs_.close(fd);
      return -1;
    }
    return fd;
  }

  void write_header(bool readable, size_t subdirectories) {
    out_.append(" Directory of  ");
    out_.append(path_);
    out_.append("*.*\r\n");
    if (!readable) {
      out_.append("        Not readable\r\n");
      return;
    }
    // Right-aligned in nine columns, as the totals of a DOS listing are.
    char line[40];
    char* end = line + sizeof line;
    char* p = end;
    const char tail[] = " Dir(s)\r\n";
    p -= sizeof tail - 1;
    std::memcpy(p, tail, sizeof tail - 1);
    char* digits_end = p;
    do {
      *--p = static_cast<char>('0' + subdirectories % 10);
      subdirectories /= 10;
    } while (subdirectories > 0);
    while (digits_end - p < 9) *--p = ' ';
    out_.append(p, static_cast<size_t>(end - p));
  }

  HostFileSystem& fs_;
  const Drive& drive_;
  DosTree& spares_;
  const int start_fd_;
  const DriveIdentity drive_id_;
  ListingOutput out_;
  std::vector<char> names_;                       // names of all pending children
  std::vector<Child> children_;                   // pending children, level by level
  std::vector<Level> levels_;                     // the current path, start first
  std::string path_;                              // DOS path of the directory at hand
  std::unique_ptr<ListingReadAhead> read_ahead_;  // none on a single processor
  std::shared_ptr<DirectoryMemory> memory_;       // what was read, for later looks
  DirectoryMemory::Writer kept_;                  // where the walk's readings go into it
  size_t not_handed_over_ = 0;                    // readings kept since the last hand-over
  DirectoryMemory::Entries all_;                  // the entries of a directory read here
  int exhausted_ = 0;                             // the host's error that ended the walk short
};

}  // namespace

bool write_recursive_listing(HostFileSystem& fs, const Drive& drive, DosTree& spares, int start_fd,
                             const std::string& start_path, int out_fd, int* exhausted,
                             Keyboard* keyboard, std::shared_ptr<const DirectoryMemory>* seen) {
  ListingWalk walk(fs, drive, spares, start_fd, out_fd);
  const bool written = walk.run(start_path, keyboard);
  if (exhausted != nullptr) *exhausted = walk.exhausted();
  if (seen != nullptr) *seen = walk.memory();
  return written;
}

}  // namespace voidscan
