// Reading directories ahead of the recursive listing's walk, in the walk's
// own order, so that the walk mostly finds its next directory already read:
// the walk's plan for the read-ahead engine. The walk alone decides what is
// listed; whatever was not read ahead, or failed in any way, it reads itself.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "readahead/read_ahead.h"
#include "readahead/subdirectory_reads.h"

namespace voidscan {

class HostFileSystem;

class ListingReadAhead final : private ReadAhead::Plan {
 public:
  struct Directory;

  // How the walk finds a child it has reached.
  enum class Read {
    kNotRead,           // read it yourself
    kNoSubdirectories,  // listed as it is: readable, no subdirectories
    kSubdirectories,    // read, open and now the deepest directory
  };

  // Threads to start where `processors` can run at once: none on one.
  static unsigned workers_for(unsigned processors);
  // Threads to add while readings wait on the disk: none where few
  // processors or few descriptors are to be had.
  static unsigned waiting_workers_for(unsigned processors);

  // Starts up to `workers` threads, which reach the host through `fs`;
  // active() is false when none could be started. What they read goes into
  // `memory` (when given); with two threads or more, the leaves too while it
  // has room: a leaf the walk lists from one look at its entry is read here,
  // off the walk's way, so that whoever looks into it next finds it read.
  // (One thread has no time to spare beside the walk for that.) Up to
  // `waiting_workers` more threads read while readings wait on the disk.
  ListingReadAhead(HostFileSystem& fs, const DriveIdentity& drive, unsigned workers,
                   DirectoryMemory* memory = nullptr, unsigned waiting_workers = 0);
  // Stops and joins the threads and closes every descriptor it holds.
  ~ListingReadAhead();
  ListingReadAhead(const ListingReadAhead&) = delete;
  ListingReadAhead& operator=(const ListingReadAhead&) = delete;

  bool active() const { return engine_ && engine_->active(); }

  // The walk entered a directory it read itself: open as `fd` (kept open by
  // the walk until pop or suspend), its subdirectories children[first, end)
  // sorted, their names in `names`. It becomes the deepest directory.
  void push(int fd, const std::vector<char>& names, const std::vector<Child>& children,
            size_t first);
  // The walk reached child `index` of its deepest directory and will list
  // it. For kSubdirectories `*read` is that child: the walk now owns its
  // descriptor and must keep it open until pop or suspend.
  Read take(size_t index, const Directory** read);
  // The walk reached child `index` of its deepest directory but will not use
  // a reading of it.
  void pass(size_t index);
  // The walk left its deepest directory.
  void pop();
  // The walk is about to close the descriptor of directory `depth` (0 is
  // the start); returns once no thread reads through it.
  void suspend(size_t depth);
  // Directory `depth` is open again as `fd`.
  void resume(size_t depth, int fd);

 private:
  enum class State : unsigned char { kUnread, kReading, kRead, kPassed };
  struct Entry;
  using Lock = std::unique_lock<std::mutex>;

  bool claim(ReadAhead::Task& task) override;
  void read(ReadAhead::Task& task) override;
  bool finish(ReadAhead::Task& task, bool failed) override;

  bool find_in(Directory& directory, size_t from, size_t& budget, ReadAhead::Task& task);
  Read read_entry(int parent_fd, const char* name, std::unique_ptr<Directory>& read) const;
  void remember_leaf(int parent_fd, const char* name) const;
  bool busy(const Directory& directory) const;
  void release(Lock& lock, std::unique_ptr<Directory> directory);

  // Readings a thread made and the walk is done with wait for a thread to
  // free them, up to this many: freed by the walk, each free would take the
  // lock of that thread's part of the heap while the thread allocates there,
  // and one of the two would sleep.
  static constexpr size_t kMostSpent = 256;

  HostFileSystem& fs_;
  const DriveIdentity drive_;
  DirectoryMemory* const memory_;
  const bool reads_leaves_;
  const std::thread::id walk_ = std::this_thread::get_id();

  // Everything below is guarded by the engine's lock.
  std::vector<std::unique_ptr<Directory>> spine_;           // the walk's current path
  std::vector<std::unique_ptr<ReadAhead::Reading>> spent_;  // for a thread to free
  size_t bytes_ = 0;                                        // held by readings not yet taken
  std::optional<ReadAhead> engine_;                         // last: its threads use the rest
};

// A directory with subdirectories, read by the walk or ahead of it. Its
// inode, names and children are fixed once it is published; the rest is
// guarded by the engine's lock.
struct ListingReadAhead::Directory : ReadAhead::Reading {
  int fd = -1;  // -1 while suspended
  ino_t inode = 0;
  ReadingStamps stamps;  // when it was read ahead
  std::vector<char> names;
  std::vector<Child> children;       // sorted
  std::unique_ptr<Entry[]> entries;  // parallel to children
  size_t next = 0;                   // first child the walk has not reached
  size_t readers = 0;                // children being read through fd
  size_t bytes = 0;                  // memory held, while not on the path
  bool owns_fd = false;              // read ahead and not yet taken by the walk
  bool made_off_walk = false;        // read by a thread other than the walk's
};

struct ListingReadAhead::Entry {
  // Changed only with the lock held; atomic so that the walk can watch a
  // reading finish without holding it.
  std::atomic<State> state = State::kUnread;
  std::unique_ptr<Directory> read;  // for kRead of a directory with subdirectories
};

}  // namespace voidscan
