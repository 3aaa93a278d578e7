#include "system/listing_read_ahead.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <system_error>

namespace voidscan {

namespace {

// The walk's next directories, in its order, that the threads may read: far
// enough ahead to keep a few threads busy, near enough that what they hold
// stays small.
constexpr size_t kWindow = 128;
// Descriptors held by readings the walk has not taken yet, or being read.
constexpr size_t kMaxDescriptors = 24;
// Memory held by readings the walk has not taken yet.
constexpr size_t kMaxBytes = 4 * 1024 * 1024;
constexpr unsigned kMaxProcessors = 4;
// Turns to spin before sleeping on the mutex or on a reading in progress:
// both are held for microseconds, and a sleep and wake-up cost more.
constexpr int kSpins = 4000;

void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Locks `lock`, spinning a little before sleeping.
void lock_spinning(std::unique_lock<std::mutex>& lock) {
  for (int i = 0; i < kSpins; ++i) {
    if (lock.try_lock()) return;
    pause();
  }
  lock.lock();
}
// Children the walk reaches between wake-ups of idle threads.
constexpr size_t kWakeStep = 8;

}  // namespace

unsigned ListingReadAhead::workers_for(unsigned processors) {
  return std::min(processors, kMaxProcessors) - (processors > 0 ? 1 : 0);
}

ListingReadAhead::ListingReadAhead(const DriveIdentity& drive, unsigned workers) : drive_(drive) {
  // The threads inherit the mask: signals stay with the program's own
  // threads and their handlers.
  sigset_t all, saved;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved);
  for (unsigned i = 0; i < workers; ++i) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads, or none: the walk reads the rest itself
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

ListingReadAhead::~ListingReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  while (!spine_.empty()) {
    release(std::move(spine_.back()));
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
    std::lock_guard<std::mutex> lock(mutex_);
    spine_.push_back(std::move(directory));
    wake = idle_ > 0;
  }
  if (wake) work_changed_.notify_all();
}

ListingReadAhead::Read ListingReadAhead::take(size_t index, const Directory** read) {
  Read result;
  bool wake;
  {
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    lock_spinning(lock);
    Directory& parent = *spine_.back();
    parent.next = index + 1;
    Entry& entry = parent.entries[index];
    // Rather than wait for a thread's reading, the walk reads ahead as the
    // threads do while there is something left to read: with few
    // processors it is one more reader, not one waiting.
    Claim claim;
    while (entry.state == State::kReading && find_work(claim)) {
      if (!walk_buffer_) walk_buffer_.reset(new uint64_t[kReadBufferSize / 8]);
      read_claimed(lock, claim, reinterpret_cast<char*>(walk_buffer_.get()));
    }
    if (entry.state == State::kReading) {
      lock.unlock();
      for (int i = 0; i < kSpins && entry.state.load(std::memory_order_relaxed) == State::kReading;
           ++i) {
        pause();
      }
      lock_spinning(lock);
    }
    wait_for_reading(lock, [&entry] { return entry.state != State::kReading; });
    if (entry.state != State::kRead) {
      result = Read::kNotRead;
    } else if (!entry.read) {
      result = Read::kNoSubdirectories;
    } else {
      std::unique_ptr<Directory> child = std::move(entry.read);
      // The walk owns the descriptor from here on.
      child->owns_fd = false;
      --descriptors_;
      bytes_ -= child->bytes;
      child->bytes = 0;
      *read = child.get();
      spine_.push_back(std::move(child));
      result = Read::kSubdirectories;
    }
    entry.state = State::kPassed;
    wake = moved_on(lock);
  }
  if (wake) work_changed_.notify_all();
  return result;
}

void ListingReadAhead::pass(size_t index) {
  bool wake;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    Directory& parent = *spine_.back();
    parent.next = index + 1;
    Entry& entry = parent.entries[index];
    wait_for_reading(lock, [&entry] { return entry.state != State::kReading; });
    entry.state = State::kPassed;
    if (entry.read) {
      // Out of the threads' sight first, then gone once no thread reads in it.
      std::unique_ptr<Directory> child = std::move(entry.read);
      wait_for_reading(lock, [&] { return !busy(*child); });
      release(std::move(child));
    }
    wake = moved_on(lock);
  }
  if (wake) work_changed_.notify_all();
}

bool ListingReadAhead::moved_on(std::unique_lock<std::mutex>&) {
  // Idle threads are woken once the walk has made room for a few readings,
  // not for each one: a wake-up costs more than a reading.
  if (idle_ == 0 || ++moved_ < kWakeStep) return false;
  moved_ = 0;
  return true;
}

void ListingReadAhead::pop() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Every child was taken or passed, so no thread reads through it.
  release(std::move(spine_.back()));
  spine_.pop_back();
}

void ListingReadAhead::suspend(size_t depth) {
  std::unique_lock<std::mutex> lock(mutex_);
  Directory& directory = *spine_[depth];
  directory.fd = -1;
  wait_for_reading(lock, [&directory] { return directory.readers == 0; });
}

void ListingReadAhead::resume(size_t depth, int fd) {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    spine_[depth]->fd = fd;
    wake = idle_ > 0;
  }
  if (wake) work_changed_.notify_all();
}

void ListingReadAhead::work() {
  // Without memory for its buffer a thread reads nothing: the walk reads
  // for itself.
  std::unique_ptr<uint64_t[]> buffer(new (std::nothrow) uint64_t[kReadBufferSize / 8]);
  if (!buffer) return;
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  lock_spinning(lock);
  while (!stopping_) {
    Claim claim;
    if (!find_work(claim)) {
      ++idle_;
      work_changed_.wait(lock);
      --idle_;
      continue;
    }
    read_claimed(lock, claim, reinterpret_cast<char*>(buffer.get()));
  }
}

void ListingReadAhead::read_claimed(std::unique_lock<std::mutex>& lock, const Claim& claim,
                                    char* buffer) {
  Directory& parent = *claim.directory;
  Entry& entry = parent.entries[claim.index];
  entry.state = State::kReading;
  ++parent.readers;
  ++descriptors_;
  const int parent_fd = parent.fd;
  const char* name = parent.names.data() + parent.children[claim.index].offset;
  lock.unlock();
  std::unique_ptr<Directory> read;
  Read outcome;
  try {
    outcome = read_entry(parent_fd, name, buffer, read);
  } catch (...) {
    outcome = Read::kNotRead;
  }
  lock_spinning(lock);
  --parent.readers;
  if (outcome == Read::kNotRead) {
    entry.state = State::kPassed;  // the walk reads it itself
    --descriptors_;
  } else {
    entry.state = State::kRead;
    if (read) {
      bytes_ += read->bytes;
      entry.read = std::move(read);
    } else {
      --descriptors_;
    }
  }
  if (walk_waits_) read_done_.notify_all();
  // A reading with subdirectories is more work for the others.
  if (entry.read && idle_ > 0) work_changed_.notify_one();
}

bool ListingReadAhead::find_work(Claim& claim) {
  if (descriptors_ >= kMaxDescriptors || bytes_ >= kMaxBytes) return false;
  // Deepest first: the rest of the deepest directory comes before the rest
  // of its parent in the walk, and each reading's subdirectories before its
  // next sibling.
  size_t budget = kWindow;
  for (size_t depth = spine_.size(); depth-- > 0 && budget > 0;) {
    --budget;
    Directory& directory = *spine_[depth];
    if (find_in(directory, directory.next, budget, claim)) return true;
  }
  return false;
}

bool ListingReadAhead::find_in(Directory& directory, size_t from, size_t& budget, Claim& claim) {
  for (size_t i = from; i < directory.children.size() && budget > 0; ++i) {
    --budget;
    Entry& entry = directory.entries[i];
    if (entry.state == State::kUnread && directory.fd >= 0) {
      claim = Claim{&directory, i};
      return true;
    }
    if (entry.read && find_in(*entry.read, 0, budget, claim)) return true;
  }
  return false;
}

// The walk's own steps, except that anything unusual (gone, not a
// directory, another file system, unreadable, out of descriptors) is left to
// the walk, which decides how it is listed.
ListingReadAhead::Read ListingReadAhead::read_entry(int parent_fd, const char* name, char* buffer,
                                                    std::unique_ptr<Directory>& read) const {
  Identity id;
  if (drive_.leaves_by_links()) {
    if (!identify_at(parent_fd, name, id) || !id.is_directory || !drive_.holds(id)) {
      return Read::kNotRead;
    }
    if (id.links == 2) return Read::kNoSubdirectories;
  }
  const int fd = open_directory_at(parent_fd, name);
  if (fd < 0) return Read::kNotRead;
  auto directory = std::make_unique<Directory>();
  if (!identify(fd, id) || !id.is_directory || !drive_.holds(id) ||
      !read_subdirectories(fd, buffer, directory->names, directory->children)) {
    ::close(fd);
    return Read::kNotRead;
  }
  if (directory->children.empty()) {
    ::close(fd);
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

bool ListingReadAhead::busy(const Directory& directory) const {
  if (directory.readers > 0) return true;
  for (size_t i = 0; i < directory.children.size(); ++i) {
    const Entry& entry = directory.entries[i];
    if (entry.read && busy(*entry.read)) return true;
  }
  return false;
}

// Closes what a directory and the readings below it hold. Called with the
// mutex held and no thread reading in it.
void ListingReadAhead::release(std::unique_ptr<Directory> directory) {
  for (size_t i = 0; i < directory->children.size(); ++i) {
    Entry& entry = directory->entries[i];
    if (entry.read) release(std::move(entry.read));
  }
  if (directory->owns_fd) {
    ::close(directory->fd);
    --descriptors_;
    bytes_ -= directory->bytes;
  }
}

}  // namespace voidscan
