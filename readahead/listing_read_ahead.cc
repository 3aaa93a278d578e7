#include "readahead/listing_read_ahead.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <new>
#include <optional>

#include "drive/directory_memory.h"
#include "drive/drive.h"
#include "drive/drive_directory.h"
#include "host/host_file_system.h"
#include "host/processors.h"
#include "host/quiet_thread.h"
#include "readahead/read_ahead.h"

namespace voidscan {

namespace {

// Children of one directory a thread claims at once: one look at the lock
// for several readings, few enough that the walk seldom waits for a
// reading behind the others of a batch.
constexpr size_t kBatch = 4;
// Descriptors held by readings the walk has not taken yet: a share of what
// the process may hold, within these; more while readings wait on the disk.
constexpr size_t kFewestDescriptors = 4;
constexpr size_t kMostDescriptors = 256;
constexpr size_t kWaitingDescriptors = 384;
constexpr size_t kPlentyOfDescriptors = 1024;
// Half of what the process may hold, within those bounds: under a small
// limit (ulimit -n 100) a quarter let the threads hold too few readings of
// directories with subdirectories to keep ahead of the walk. Should the walk
// itself run short, it lets go of the reading ahead first.
size_t descriptor_budget() {
  const uint64_t limit = descriptor_limit();
  return static_cast<size_t>(std::clamp<uint64_t>(limit / 2, kFewestDescriptors, kMostDescriptors));
}
// Readings a thread keeps in the memory before it hands them over.
constexpr size_t kHandOverEvery = 64;
// Spent readings a thread's list holds without growing.
constexpr size_t kSpentRoom = 64;
// Memory held by readings the walk has not taken yet.
constexpr size_t kMaxBytes = 8 * 1024 * 1024;
constexpr unsigned kMaxWorkers = 4;
// Children the threads look through for the next to read, from the walk's
// place on: far enough ahead to keep them busy, near enough that what they
// hold stays small.
constexpr size_t kWindow = 512;
constexpr size_t kWaitingWindow = 2048;
// Steps the walk makes between wake-ups of idle threads.
constexpr size_t kWakeStep = 8;
constexpr unsigned kMostWhileWaiting = 12;
// Spins of the walk on a reading under way before it sleeps on it, and of
// anyone on the lock.
constexpr int kSpins = 20000;
constexpr int kLockSpins = 2000;
// A thread idle for want of budget is woken once the walk has taken back
// this share of it, not for every reading it takes.
constexpr size_t kWakeShareDivisor = 4;
// A reading waited when it took more than twice its processor time, and at
// least this much longer, and its thread slept during it: a thread that
// only lost its processor on a busy machine was kept from working, and more
// threads would not help it. One batch in kTimedEvery is timed.
constexpr int64_t kWaitedAtLeastNs = 20'000;
constexpr unsigned kTimedEvery = 4;
// The share of recent timed readings that waited, in fixed point: each
// moves it a sixteenth of the way to all or none. The extra threads read
// from a quarter on, and stop again below an eighth.
constexpr unsigned kWholeShare = 1024;
constexpr unsigned kShareStep = 16;
constexpr unsigned kWaitingFrom = kWholeShare / 4;
constexpr unsigned kWaitingUntil = kWholeShare / 8;

void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

struct Clocks {
  int64_t elapsed_ns = 0;
  int64_t working_ns = 0;
  long sleeps = 0;
  static Clocks now() {
    Clocks now;
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    now.elapsed_ns = static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    struct rusage usage {};
    if (::getrusage(RUSAGE_THREAD, &usage) == 0) {
      const auto us = [](const timeval& v) {
        return static_cast<int64_t>(v.tv_sec) * 1'000'000 + v.tv_usec;
      };
      now.working_ns = (us(usage.ru_utime) + us(usage.ru_stime)) * 1000;
      now.sleeps = usage.ru_nvcsw;
    }
    return now;
  }
};

}  // namespace

// The lock, taken with a short spin first: it is held for microseconds, and
// a sleep and a wake-up cost more.
ListingReadAhead::Lock ListingReadAhead::lock() {
  Lock lock(mutex_, std::defer_lock);
  relock(lock);
  return lock;
}

void ListingReadAhead::relock(Lock& lock) {
  for (int i = 0; i < kLockSpins; ++i) {
    if (lock.try_lock()) return;
    pause();
  }
  lock.lock();
}

// Children of one directory claimed by one thread.
// What a thread reads a directory into, kept from one reading to the next
// so that a leaf costs no allocation. On the thread's own stack: an object
// kept per thread by the C library would have to be registered for the
// thread's end, which glibc cannot do without memory and then ends the
// whole program.
struct ListingReadAhead::Scratch {
  DirectoryMemory::Entries all;
  std::vector<char> names;
  std::vector<Child> children;
  // Where the thread's readings are remembered, handed over batch by batch
  // and when the thread ends.
  std::optional<DirectoryMemory::Writer> kept;
  size_t not_handed_over = 0;  // readings kept since the last hand-over
  int maker = -1;              // this thread, as counted in spent_
};

struct ListingReadAhead::Batch {
  Directory* parent = nullptr;
  int fd = -1;  // the parent's, as it was claimed
  size_t count = 0;
  size_t index[kBatch] = {};
  bool timed = false;
  bool waited = false;
};

unsigned ListingReadAhead::workers_for(unsigned processors) {
  return ReadAhead::workers_for(processors, kMaxWorkers);
}

unsigned ListingReadAhead::waiting_workers_for(unsigned processors) {
  const unsigned usual = workers_for(processors);
  const unsigned most = ReadAhead::workers_for(processors, kMostWhileWaiting);
  if (most <= usual || !ReadAhead::descriptor_limit_at_least(kPlentyOfDescriptors)) return 0;
  return most - usual;
}

ListingReadAhead::ListingReadAhead(HostFileSystem& fs, const Drive& drive,
                                   const DriveIdentity& traits, unsigned workers,
                                   DirectoryMemory* memory, unsigned waiting_workers)
    : fs_(fs),
      drive_(drive),
      traits_(traits),
      memory_(memory),
      budget_(descriptor_budget()),
      waiting_budget_(waiting_workers > 0 ? kWaitingDescriptors : budget_),
      waiting_workers_(waiting_workers),
      lead_(workers == 1 ? kBatch : 0) {
  // Room first: once a thread runs nothing here may throw, and the extra
  // threads start under the lock.
  workers_.reserve(workers);
  extra_workers_.reserve(waiting_workers);
  spent_.resize(size_t{workers} + waiting_workers);
  for (auto& spent : spent_) spent.reserve(kSpentRoom);
  for (unsigned i = 0; i < workers; ++i) {
    std::thread thread;
    // Fewer threads, or none: the walk reads the rest itself.
    if (!start_quiet_thread(thread, [this, i] { work(false, i); })) break;
    workers_.push_back(std::move(thread));
  }
}

ListingReadAhead::~ListingReadAhead() {
  {
    Lock lock = this->lock();
    stopping_ = true;
    stop_.store(true, std::memory_order_relaxed);
  }
  work_changed_.notify_all();
  waiting_changed_.notify_all();
  // No thread is started once stopping_ is set: the lists stay as they are.
  for (std::thread& worker : workers_) worker.join();
  for (std::thread& worker : extra_workers_) worker.join();
  while (!spine_.empty()) {
    free_reading(std::move(spine_.back()));
    spine_.pop_back();
  }
  spent_.clear();
}

size_t ListingReadAhead::threads() {
  Lock lock = this->lock();
  return workers_.size() + extra_workers_.size();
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
  directory->slots = std::make_unique<Slot[]>(directory->children.size());
  {
    Lock lock = this->lock();
    spine_.push_back(std::move(directory));
  }
  if (idle_.load() > 0 && room()) work_changed_.notify_all();
}

ListingReadAhead::Read ListingReadAhead::take(size_t index, const Directory** read) {
  return settle(index, true, read);
}

void ListingReadAhead::pass(size_t index) { settle(index, false, nullptr); }

ListingReadAhead::Read ListingReadAhead::settle(size_t index, bool use, const Directory** read) {
  Directory& parent = *spine_.back();
  Slot& slot = parent.slots[index];
  parent.walk_next.store(index + 1, std::memory_order_relaxed);
  int state = Slot::kFree;
  // Not claimed yet: no thread will read it now.
  if (slot.state.compare_exchange_strong(state, Slot::kWalk, std::memory_order_acquire)) {
    moved_on();
    return Read::kNotRead;
  }
  for (int i = 0; i < kSpins && state == Slot::kClaimed; ++i) {
    pause();
    state = slot.state.load(std::memory_order_acquire);
  }
  if (state == Slot::kClaimed) {
    // Asleep until a thread hands a reading over: it looks at
    // walk_sleeps_ after each, and the walk at the slot after telling it.
    Lock lock = this->lock();
    walk_sleeps_.store(true);
    while ((state = slot.state.load()) == Slot::kClaimed) handed_over_.wait(lock);
    walk_sleeps_.store(false);
  }
  moved_on();
  if (state != Slot::kReady) return Read::kNotRead;
  if (!use) {
    if (slot.read) drop(slot.read);
    return Read::kNotRead;
  }
  // A directory without subdirectories is listed as its reading found it:
  // what is decided about it is decided by a look of its own when the
  // survey gets there, never by this listing.
  if (!slot.read) return Read::kNoSubdirectories;
  // The walk goes on through a directory it takes, and lists what lies
  // below it through its descriptor: only while that is still the very
  // directory read, unchanged since. One look at the open directory tells:
  // an entry made or taken out changes its modification time, a rename or
  // removal of the directory itself its change time. Otherwise the walk
  // reads it by its name as it is now.
  Identity now;
  const bool stands = fs_.identify(slot.read->fd, now) && same_file(now, slot.id) &&
                      slot.stamps.unchanged(now.inode, now.mtime, now.ctime);
  if (!stands) {
    drop(slot.read);
    return Read::kNotRead;
  }
  // The walk owns the descriptor from here on.
  Directory& child = *slot.read;
  child.owns_fd = false;
  {
    Lock lock = this->lock();
    spine_.push_back(std::move(slot.read));
  }
  bytes_.fetch_sub(child.bytes);
  held_.fetch_sub(1);
  *read = &child;
  return Read::kSubdirectories;
}

void ListingReadAhead::pop() {
  std::unique_ptr<Directory> done;
  {
    Lock lock = this->lock();
    done = std::move(spine_.back());
    spine_.pop_back();
    wait_for_readers(lock, *done);
    // Made by a thread and holding nothing more: freed by that thread.
    if (done->maker >= 0 && !holds_readings(*done)) {
      auto& spent = spent_[static_cast<size_t>(done->maker)];
      try {
        spent.push_back(std::move(done));
        // Freed by the walk only if memory ran short.
      } catch (...) {
      }
    }
  }
  if (done) free_reading(std::move(done));
}

bool ListingReadAhead::holds_readings(const Directory& directory) {
  if (directory.owns_fd) return true;
  for (size_t i = 0; i < directory.children.size(); ++i) {
    if (directory.slots[i].read) return true;
  }
  return false;
}

void ListingReadAhead::suspend(size_t depth) {
  Lock lock = this->lock();
  Directory& directory = *spine_[depth];
  directory.fd = -1;
  wait_for_readers(lock, directory);
}

void ListingReadAhead::resume(size_t depth, int fd) {
  {
    Lock lock = this->lock();
    spine_[depth]->fd = fd;
  }
  if (idle_.load() > 0 && room()) work_changed_.notify_all();
}

// With the lock held: returns once no batch of `directory`'s children, nor
// of any reading below it, is being read.
void ListingReadAhead::wait_for_readers(Lock& lock, Directory& directory) {
  walk_waits_ = true;
  readers_done_.wait(lock, [&] { return !busy(directory); });
  walk_waits_ = false;
}

bool ListingReadAhead::busy(const Directory& directory) const {
  if (directory.readers > 0) return true;
  for (size_t i = 0; i < directory.children.size(); ++i) {
    const Slot& slot = directory.slots[i];
    if (slot.state.load(std::memory_order_acquire) == Slot::kReady && slot.read &&
        busy(*slot.read)) {
      return true;
    }
  }
  return false;
}

// Whether the budget lets a thread claim more.
bool ListingReadAhead::room() const {
  const size_t budget = waiting_now_.load() ? waiting_budget_ : budget_;
  return held_.load() < budget && bytes_.load() < kMaxBytes;
}

// The walk made a step: idle threads are woken once it has made room for a
// few readings, not for each one (a wake-up costs more than a reading), and
// once a share of the budget is free again.
void ListingReadAhead::moved_on() {
  if (idle_.load() == 0 || ++moved_ < kWakeStep) return;
  const size_t budget = waiting_now_.load() ? waiting_budget_ : budget_;
  if (held_.load() > budget - budget / kWakeShareDivisor || bytes_.load() >= kMaxBytes) return;
  moved_ = 0;
  {
    // Taken so that a thread between its look for work and its sleep is
    // asleep before it is woken.
    Lock held = lock();
  }
  work_changed_.notify_all();
}

// With the lock held: nothing below `directory` is offered to the threads
// any more.
void ListingReadAhead::abandon(Lock& lock, Directory& directory) {
  directory.abandoned = true;
  for (size_t i = 0; i < directory.children.size(); ++i) {
    Slot& slot = directory.slots[i];
    if (slot.state.load(std::memory_order_acquire) == Slot::kReady && slot.read) {
      abandon(lock, *slot.read);
    }
  }
}

// Lets go of a reading the walk does not take, once no thread reads in it.
void ListingReadAhead::drop(std::unique_ptr<Directory>& reading) {
  std::unique_ptr<Directory> directory;
  {
    Lock lock = this->lock();
    directory = std::move(reading);
    abandon(lock, *directory);
    wait_for_readers(lock, *directory);
  }
  free_reading(std::move(directory));
}

// Closes what a directory and the readings below it hold. No thread reads
// in it any more, nor can reach it.
void ListingReadAhead::free_reading(std::unique_ptr<Directory> directory) {
  for (size_t i = 0; i < directory->children.size(); ++i) {
    Slot& slot = directory->slots[i];
    if (slot.read) free_reading(std::move(slot.read));
  }
  if (directory->owns_fd) {
    fs_.close(directory->fd);
    held_.fetch_sub(1);
    bytes_.fetch_sub(directory->bytes);
  }
}

void ListingReadAhead::work(bool extra, size_t maker) {
  Scratch scratch;
  if (memory_ != nullptr) scratch.kept.emplace(*memory_);
  scratch.maker = static_cast<int>(maker);
  // Swapped with spent_[maker], so that the lists' own room stays where it
  // was made.
  std::vector<std::unique_ptr<Directory>> spent;
  Lock lock = this->lock();
  unsigned batches = 0;
  while (!stopping_) {
    if (!spent_[maker].empty()) {
      spent.swap(spent_[maker]);
      lock.unlock();
      spent.clear();
      relock(lock);
      continue;
    }
    if (extra && !waiting_) {
      waiting_changed_.wait(lock);
      continue;
    }
    Batch batch;
    if (!claim(batch)) {
      idle_.fetch_add(1);
      // Looked at again once idle is told: a walk that freed budget in
      // between either is seen here or sees this thread idle.
      const bool claimed = claim(batch);
      if (!claimed) work_changed_.wait_for(lock, std::chrono::milliseconds(50));
      idle_.fetch_sub(1);
      if (!claimed) continue;
    }
    batch.timed = waiting_workers_ > 0 && ++batches % kTimedEvery == 0;
    lock.unlock();
    read_batch(batch, scratch);
    relock(lock);
    finish(lock, batch);
  }
}

// With the lock held: the next children to read, nearest the walk's way
// first (the deepest directory on top), within the budget.
bool ListingReadAhead::claim(Batch& batch) {
  if (!room()) return false;
  // Deepest first: the rest of the deepest directory comes before the rest
  // of its parent in the walk, and each reading's subdirectories before its
  // next sibling.
  size_t window = waiting_ ? kWaitingWindow : kWindow;
  size_t lead = lead_;
  for (size_t depth = spine_.size(); depth-- > 0 && window > 0;) {
    Directory& directory = *spine_[depth];
    if (find_in(directory, directory.walk_next.load(std::memory_order_relaxed), window, lead,
                batch)) {
      return true;
    }
  }
  return false;
}

// With the lock held: claims a batch in `directory` from child `from` on,
// or below a reading of one of them, in the walk's order.
bool ListingReadAhead::find_in(Directory& directory, size_t from, size_t& window, size_t& lead,
                               Batch& batch) {
  const size_t count = directory.children.size();
  // Children before first_open hold nothing more to read: each was reached
  // by the walk, failed, or was read with nothing left to read below it.
  // So do those before `from`, which the walk has reached.
  bool settled = true;
  for (size_t i = std::max(from, directory.first_open); i < count && window > 0; ++i) {
    --window;
    Slot& slot = directory.slots[i];
    const int state = slot.state.load(std::memory_order_acquire);
    if (state == Slot::kFree && lead > 0) {
      // Left to the walk, which reads it meanwhile rather than wait.
      --lead;
      settled = false;
      continue;
    }
    if (state == Slot::kFree && directory.fd >= 0 && !directory.abandoned) {
      for (; i < count && batch.count < kBatch; ++i) {
        int free = Slot::kFree;
        if (directory.slots[i].state.compare_exchange_strong(free, Slot::kClaimed,
                                                             std::memory_order_relaxed)) {
          batch.index[batch.count++] = i;
        } else if (free != Slot::kWalk) {
          break;
        }
      }
      ++directory.readers;
      batch.parent = &directory;
      batch.fd = directory.fd;
      return true;
    }
    if (state == Slot::kReady && slot.read) {
      Directory& below = *slot.read;
      if (find_in(below, 0, window, lead, batch)) return true;
      if (below.first_open < below.children.size()) settled = false;
    } else if (state == Slot::kFree || state == Slot::kClaimed) {
      settled = false;
    }
    if (settled) directory.first_open = i + 1;
  }
  return false;
}

// Without the lock: reads the batch, each leaf handed over as soon as it is
// read. A directory with subdirectories is handed over in finish(), once it
// is offered to the threads.
void ListingReadAhead::read_batch(Batch& batch, Scratch& scratch) {
  const Directory& parent = *batch.parent;  // names and children are fixed
  for (size_t i = 0; i < batch.count; ++i) {
    Slot& slot = parent.slots[batch.index[i]];
    bool read = false;
    if (!stop_.load(std::memory_order_relaxed)) {
      Clocks start;
      const bool timed = batch.timed && i == 0;
      if (timed) start = Clocks::now();
      try {
        read = read_child(batch.fd, parent.names.data() + parent.children[batch.index[i]].offset,
                          slot, scratch);
      } catch (...) {
        // Out of memory, say: the walk reads it itself.
        slot.read.reset();
      }
      if (timed) {
        const Clocks end = Clocks::now();
        const int64_t elapsed = end.elapsed_ns - start.elapsed_ns;
        const int64_t working = end.working_ns - start.working_ns;
        batch.waited =
            elapsed - working > std::max(working, kWaitedAtLeastNs) && end.sleeps > start.sleeps;
      }
    }
    if (read && slot.read) {
      // Handed over now, rather than with the batch, when the walk has
      // already reached it and waits for it.
      if (parent.walk_next.load(std::memory_order_relaxed) > batch.index[i]) {
        Lock held = lock();
        held_.fetch_add(1);
        bytes_.fetch_add(slot.read->bytes);
        slot.state.store(Slot::kReady);
        if (walk_sleeps_.load()) handed_over_.notify_one();
        // More to read below it, for a thread that idles.
        if (idle_.load() > 0 && room()) work_changed_.notify_one();
      }
      continue;
    }
    slot.state.store(read ? Slot::kReady : Slot::kFailed);
    if (walk_sleeps_.load()) {
      // Taken so that a walk between its look at the slot and its sleep is
      // asleep before it is woken.
      { Lock held = lock(); }
      handed_over_.notify_one();
    }
  }
  // Handed over a few batches at a time: the memory's lock is the walk's as
  // well. What is left is handed over as the thread ends.
  if (scratch.kept && scratch.not_handed_over >= kHandOverEvery) {
    scratch.kept->hand_over();
    scratch.not_handed_over = 0;
  }
}

// With the lock held: the batch is read.
void ListingReadAhead::finish(Lock&, Batch& batch) {
  Directory& parent = *batch.parent;
  bool more = false;
  for (size_t i = 0; i < batch.count; ++i) {
    Slot& slot = parent.slots[batch.index[i]];
    if (slot.state.load(std::memory_order_relaxed) != Slot::kClaimed) continue;
    Directory& read = *slot.read;
    held_.fetch_add(1);
    bytes_.fetch_add(read.bytes);
    more = true;
  }
  for (size_t i = 0; i < batch.count; ++i) {
    Slot& slot = parent.slots[batch.index[i]];
    if (slot.state.load(std::memory_order_relaxed) != Slot::kClaimed) continue;
    slot.state.store(Slot::kReady);
  }
  if (walk_sleeps_.load()) handed_over_.notify_one();
  --parent.readers;
  if (walk_waits_) readers_done_.notify_all();
  // A reading with subdirectories is more work for another thread, if the
  // budget lets one claim it.
  if (more && idle_.load() > 0 && room()) work_changed_.notify_one();
  if (batch.timed) note_reading(batch.waited);
}

// With the lock held: a timed reading waited on the disk, or did not.
void ListingReadAhead::note_reading(bool waited) {
  waited_share_ += waited ? kWholeShare / kShareStep : 0;
  waited_share_ -= waited_share_ / kShareStep;
  const bool was_waiting = waiting_;
  if (!waiting_ && waited_share_ >= kWaitingFrom) waiting_ = true;
  if (waiting_ && waited_share_ < kWaitingUntil) waiting_ = false;
  waiting_now_.store(waiting_);
  if (!waiting_ || was_waiting || stopping_) return;
  // Started under the lock, once: a new thread waits for it before it reads.
  while (extra_workers_.size() < waiting_workers_) {
    std::thread thread;
    const size_t maker = workers_.size() + extra_workers_.size();
    if (!start_quiet_thread(thread, [this, maker] { work(true, maker); })) break;
    extra_workers_.push_back(std::move(thread));
  }
  waiting_changed_.notify_all();
}

// The walk's own steps for one child: one open that applies the drive's
// rule, one look at what was opened (its stamps before the read), its
// entries. Anything unusual (gone, not a directory, another file system,
// unreadable, out of descriptors) leaves the slot unread for the walk,
// which decides how it is listed.
bool ListingReadAhead::read_child(int parent_fd, const char* name, Slot& slot, Scratch& scratch) {
  DriveDirectory opened = open_drive_directory(fs_, drive_, parent_fd, name);
  if (!opened.valid()) return false;
  const Identity& id = opened.id;
  const ReadingStamps stamps = ReadingStamps::before_reading(id.inode, id.mtime, id.ctime);
  DirectoryMemory::Entries* const kept = scratch.kept ? &scratch.all : nullptr;
  scratch.names.clear();
  scratch.children.clear();
  if (!read_subdirectories(fs_, traits_, opened.fd.get(), scratch.names, scratch.children, kept)) {
    fs_.close(opened.fd.release());
    return false;
  }
  if (kept != nullptr) {
    scratch.kept->remember(id.inode, stamps, scratch.all);
    ++scratch.not_handed_over;
  }
  slot.id = id;
  slot.stamps = stamps;
  if (scratch.children.empty()) {
    fs_.close(opened.fd.release());
    slot.has_subdirectories = false;
    return true;
  }
  // Only a directory with subdirectories is kept: in memory of its own size.
  auto directory = std::make_unique<Directory>();
  directory->names = scratch.names;
  directory->children = scratch.children;
  sort_children(directory->names, directory->children, 0);
  directory->slots = std::make_unique<Slot[]>(directory->children.size());
  directory->fd = opened.fd.release();
  directory->inode = id.inode;
  directory->owns_fd = true;
  directory->maker = scratch.maker;
  directory->bytes = sizeof(Directory) + directory->names.capacity() +
                     directory->children.capacity() * sizeof(Child) +
                     directory->children.size() * sizeof(Slot);
  slot.has_subdirectories = true;
  slot.read = std::move(directory);
  return true;
}

}  // namespace voidscan
