#include "readahead/listing_read_ahead.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "drive/drive_directory.h"
#include "host/directory_reader.h"
#include "host/host_file_system.h"

namespace voidscan {

namespace {

// The walk's next directories, in its order, that the threads may read: far
// enough ahead to keep a few threads busy, near enough that what they hold
// stays small.
constexpr size_t kWindow = 128;
// Descriptors held by readings the walk has not taken yet, or being read.
constexpr size_t kMaxDescriptors = 24;
// While readings wait on the disk, more of them in flight at once: a wider
// window and more descriptors, where the process may hold plenty.
constexpr size_t kWaitingWindow = 512;
constexpr size_t kWaitingDescriptors = 96;
constexpr size_t kPlentyOfDescriptors = 1024;
constexpr unsigned kMostWhileWaiting = 12;
// Memory held by readings the walk has not taken yet.
constexpr size_t kMaxBytes = 4 * 1024 * 1024;
constexpr unsigned kMaxWorkers = 3;
// Children the walk reaches between wake-ups of idle threads.
constexpr size_t kWakeStep = 8;

}  // namespace

unsigned ListingReadAhead::workers_for(unsigned processors) {
  return ReadAhead::workers_for(processors, kMaxWorkers);
}

unsigned ListingReadAhead::waiting_workers_for(unsigned processors) {
  const unsigned usual = workers_for(processors);
  const unsigned most = ReadAhead::workers_for(processors, kMostWhileWaiting);
  if (most <= usual || !ReadAhead::descriptor_limit_at_least(kPlentyOfDescriptors)) return 0;
  return most - usual;
}

ListingReadAhead::ListingReadAhead(HostFileSystem& fs, const DriveIdentity& drive, unsigned workers,
                                   DirectoryMemory* memory, unsigned waiting_workers)
    : fs_(fs), drive_(drive), memory_(memory), reads_leaves_(memory != nullptr && workers >= 2) {
  engine_.emplace(static_cast<ReadAhead::Plan&>(*this), workers, kMaxDescriptors, kWakeStep,
                  ReadAhead::WhileWaiting{waiting_workers, kWaitingDescriptors});
}

ListingReadAhead::~ListingReadAhead() {
  engine_->stop();
  Lock lock = engine_->lock();
  while (!spine_.empty()) {
    release(lock, std::move(spine_.back()));
    spine_.pop_back();
  }
}

void ListingReadAhead::push(int fd, const std::vector<char>& names,
                            const std::vector<Child>& children, size_t first) {
  auto directory = std::make_unique<Directory>();
  directory->fd = fd;
  // Only the names of these children are copied, packed from offset 0.
  directory->children.reserve(children.size() - first);
  for (size_t i = first; i < children.size(); ++i) {
    Child child = children[i];
    const char* name = names.data() + child.offset;
    const size_t padded = child.length < 8 ? 9 : child.length + 1;
    child.offset = directory->names.size();
    directory->names.insert(directory->names.end(), name, name + padded);
    directory->children.push_back(child);
  }
  directory->entries = std::make_unique<Entry[]>(directory->children.size());
  bool wake;
  {
    Lock lock = engine_->lock();
    spine_.push_back(std::move(directory));
    wake = engine_->idle(lock);
  }
  if (wake) engine_->wake();
}

ListingReadAhead::Read ListingReadAhead::take(size_t index, const Directory** read) {
  Read result;
  bool wake;
  std::unique_ptr<Directory> child;
  int parent_fd;
  const char* name;
  {
    Lock lock = engine_->lock();
    Directory& parent = *spine_.back();
    parent.next = index + 1;
    parent_fd = parent.fd;
    name = parent.names.data() + parent.children[index].offset;
    Entry& entry = parent.entries[index];
    // Rather than wait for a thread's reading, the walk reads ahead as the
    // threads do while there is something left to read: with few
    // processors it is one more reader, not one waiting.
    while (entry.state == State::kReading && engine_->help(lock)) {
    }
    engine_->wait(
        lock, [&entry] { return entry.state != State::kReading; },
        [&entry] { return entry.state.load(std::memory_order_relaxed) != State::kReading; });
    if (entry.state != State::kRead) {
      result = Read::kNotRead;
    } else if (!entry.read) {
      result = Read::kNoSubdirectories;
    } else {
      // Out of the threads' sight while it is checked.
      child = std::move(entry.read);
      result = Read::kSubdirectories;
    }
    entry.state = State::kPassed;
    wake = engine_->moved_on(lock);
  }
  if (wake) engine_->wake();
  if (!child) return result;
  // Handed over only while the name leads to that very directory, unchanged
  // since it was read; otherwise the walk reads it as it is now.
  Identity now;
  const bool stands = ReadAhead::still_stands(fs_, parent_fd, name, child->stamps, now) &&
                      drive_.holds(now) && now.inode == child->inode;
  Lock lock = engine_->lock();
  if (!stands) {
    engine_->wait(lock, [&] { return !busy(*child); });
    release(lock, std::move(child));
    return Read::kNotRead;
  }
  // The walk owns the descriptor from here on.
  child->owns_fd = false;
  engine_->released();
  bytes_ -= child->bytes;
  child->bytes = 0;
  *read = child.get();
  spine_.push_back(std::move(child));
  return Read::kSubdirectories;
}

void ListingReadAhead::pass(size_t index) {
  bool wake;
  {
    Lock lock = engine_->lock();
    Directory& parent = *spine_.back();
    parent.next = index + 1;
    Entry& entry = parent.entries[index];
    engine_->wait(lock, [&entry] { return entry.state != State::kReading; });
    entry.state = State::kPassed;
    if (entry.read) {
      // Out of the threads' sight first, then gone once no thread reads in it.
      std::unique_ptr<Directory> child = std::move(entry.read);
      engine_->wait(lock, [&] { return !busy(*child); });
      release(lock, std::move(child));
    }
    wake = engine_->moved_on(lock);
  }
  if (wake) engine_->wake();
}

void ListingReadAhead::pop() {
  Lock lock = engine_->lock();
  // Every child was taken or passed, so no thread reads through it.
  release(lock, std::move(spine_.back()));
  spine_.pop_back();
}

void ListingReadAhead::suspend(size_t depth) {
  Lock lock = engine_->lock();
  Directory& directory = *spine_[depth];
  directory.fd = -1;
  engine_->wait(lock, [&directory] { return directory.readers == 0; });
}

void ListingReadAhead::resume(size_t depth, int fd) {
  bool wake;
  {
    Lock lock = engine_->lock();
    spine_[depth]->fd = fd;
    wake = engine_->idle(lock);
  }
  if (wake) engine_->wake();
}

bool ListingReadAhead::claim(ReadAhead::Task& task) {
  if (bytes_ >= kMaxBytes) return false;
  // Deepest first: the rest of the deepest directory comes before the rest
  // of its parent in the walk, and each reading's subdirectories before its
  // next sibling.
  size_t budget = engine_->readings_wait() ? kWaitingWindow : kWindow;
  for (size_t depth = spine_.size(); depth-- > 0 && budget > 0;) {
    --budget;
    Directory& directory = *spine_[depth];
    if (!find_in(directory, directory.next, budget, task)) continue;
    Directory& parent = *static_cast<Directory*>(task.item);
    parent.entries[task.index].state = State::kReading;
    ++parent.readers;
    task.through_fd = parent.fd;
    // Traded whole: nothing is allocated under the lock.
    if (std::this_thread::get_id() != walk_) task.spent.swap(spent_);
    return true;
  }
  return false;
}

bool ListingReadAhead::find_in(Directory& directory, size_t from, size_t& budget,
                               ReadAhead::Task& task) {
  for (size_t i = from; i < directory.children.size() && budget > 0; ++i) {
    --budget;
    Entry& entry = directory.entries[i];
    if (entry.state == State::kUnread && directory.fd >= 0) {
      task.item = &directory;
      task.index = i;
      return true;
    }
    if (entry.read && find_in(*entry.read, 0, budget, task)) return true;
  }
  return false;
}

void ListingReadAhead::read(ReadAhead::Task& task) {
  // The names are fixed once published: read without the lock.
  const Directory& parent = *static_cast<const Directory*>(task.item);
  const char* name = parent.names.data() + parent.children[task.index].offset;
  std::unique_ptr<Directory> read;
  task.outcome = static_cast<int>(read_entry(task.through_fd, name, read));
  if (read) {
    read->made_off_walk = std::this_thread::get_id() != walk_;
    task.keeps_descriptor = true;
    task.reading = std::move(read);
  }
}

bool ListingReadAhead::finish(ReadAhead::Task& task, bool failed) {
  Directory& parent = *static_cast<Directory*>(task.item);
  Entry& entry = parent.entries[task.index];
  --parent.readers;
  if (failed || static_cast<Read>(task.outcome) == Read::kNotRead) {
    entry.state = State::kPassed;  // the walk reads it itself
    return false;
  }
  if (task.reading) {
    entry.read.reset(static_cast<Directory*>(task.reading.release()));
    bytes_ += entry.read->bytes;
  }
  entry.state = State::kRead;
  // A reading with subdirectories is more work for the others.
  return entry.read != nullptr;
}

// The walk's own steps, except that anything unusual (gone, not a
// directory, another file system, unreadable, out of descriptors) is left to
// the walk, which decides how it is listed.
ListingReadAhead::Read ListingReadAhead::read_entry(int parent_fd, const char* name,
                                                    std::unique_ptr<Directory>& read) const {
  Identity id;
  if (drive_.leaves_by_links()) {
    if (!fs_.identify_at(parent_fd, name, id) || !id.is_directory || !drive_.holds(id)) {
      return Read::kNotRead;
    }
    if (id.links == 2) {
      if (reads_leaves_ && !memory_->full()) remember_leaf(parent_fd, name);
      return Read::kNoSubdirectories;
    }
  }
  auto directory = std::make_unique<Directory>();
  const int fd = open_directory_at(fs_, parent_fd, name);
  if (fd < 0) return Read::kNotRead;
  const bool found = fs_.identify_at(fd, "", id) && id.is_directory && drive_.holds(id);
  if (found) directory->stamps = ReadingStamps::before_reading(id.inode, id.mtime, id.ctime);
  // Local, not kept per thread: a thread's own object would have to be
  // registered for its end, which glibc cannot do without memory and then
  // ends the whole program.
  DirectoryMemory::Entries all;
  DirectoryMemory::Entries* const kept = memory_ != nullptr ? &all : nullptr;
  if (!found ||
      !read_subdirectories(fs_, drive_, fd, directory->names, directory->children, kept)) {
    fs_.close(fd);
    return Read::kNotRead;
  }
  if (kept != nullptr) memory_->remember(id.inode, directory->stamps, all);
  if (directory->children.empty()) {
    fs_.close(fd);
    return Read::kNoSubdirectories;
  }
  sort_children(directory->names, directory->children, 0);
  directory->entries = std::make_unique<Entry[]>(directory->children.size());
  directory->fd = fd;
  directory->inode = id.inode;
  directory->owns_fd = true;
  directory->bytes = sizeof(Directory) + directory->names.capacity() +
                     directory->children.capacity() * sizeof(Child) +
                     directory->children.size() * sizeof(Entry);
  read = std::move(directory);
  return Read::kSubdirectories;
}

// Reads a leaf for the memory only: the walk lists it from its entry alone,
// whatever comes of this.
void ListingReadAhead::remember_leaf(int parent_fd, const char* name) const {
  const int fd = open_directory_at(fs_, parent_fd, name);
  if (fd < 0) return;
  Identity id;
  if (fs_.identify_at(fd, "", id) && is_drive_directory(drive_, id)) {
    const ReadingStamps stamps = ReadingStamps::before_reading(id.inode, id.mtime, id.ctime);
    DirectoryMemory::Entries all;  // local, as in read_entry
    const bool read =
        for_each_entry(fs_, fd,
                       [&](std::string_view entry, unsigned char type, uint64_t inode) {
                         all.add(entry, type, inode);
                         return true;
                       },
                       {.at_start = true, .ends_marked = drive_.reads_mark_their_end()});
    if (read) memory_->remember(id.inode, stamps, all);
  }
  fs_.close(fd);
}

bool ListingReadAhead::busy(const Directory& directory) const {
  if (directory.readers > 0) return true;
  for (size_t i = 0; i < directory.children.size(); ++i) {
    const Entry& entry = directory.entries[i];
    if (entry.read && busy(*entry.read)) return true;
  }
  return false;
}

// Closes what a directory and the readings below it hold. Called with the
// lock held and no thread reading in it.
void ListingReadAhead::release(Lock& lock, std::unique_ptr<Directory> directory) {
  for (size_t i = 0; i < directory->children.size(); ++i) {
    Entry& entry = directory->entries[i];
    if (entry.read) release(lock, std::move(entry.read));
  }
  if (directory->owns_fd) {
    fs_.close(directory->fd);
    engine_->released();
    bytes_ -= directory->bytes;
  }
  if (directory->made_off_walk && spent_.size() < kMostSpent) {
    try {
      spent_.push_back(std::move(directory));
    } catch (const std::bad_alloc&) {
      // No room to keep it for a thread: it is freed here.
    }
  }
}

}  // namespace voidscan
