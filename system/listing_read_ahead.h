// Threads that read directories ahead of the recursive listing's walk, in the
// walk's own order, so that the walk mostly finds its next directory already
// read. The walk alone decides what is listed; whatever was not read ahead,
// or failed in any way, it reads itself.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "system/subdirectory_reads.h"

namespace voidscan {

class ListingReadAhead {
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

  // Starts up to `workers` threads with every signal blocked; active() is
  // false when none could be started.
  ListingReadAhead(const DriveIdentity& drive, unsigned workers);
  // Stops and joins the threads and closes every descriptor it holds.
  ~ListingReadAhead();
  ListingReadAhead(const ListingReadAhead&) = delete;
  ListingReadAhead& operator=(const ListingReadAhead&) = delete;

  bool active() const { return !workers_.empty(); }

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
  struct Claim {
    Directory* directory = nullptr;
    size_t index = 0;
  };

  void work();
  // Reads the claimed child, with the mutex let go meanwhile; `lock` is held
  // on entry and on return.
  void read_claimed(std::unique_lock<std::mutex>& lock, const Claim& claim, char* buffer);
  bool find_work(Claim& claim);
  bool find_in(Directory& directory, size_t from, size_t& budget, Claim& claim);
  Read read_entry(int parent_fd, const char* name, char* buffer,
                  std::unique_ptr<Directory>& read) const;
  bool busy(const Directory& directory) const;
  bool moved_on(std::unique_lock<std::mutex>& lock);
  // Waits, on the walk's side, until `done`.
  template <typename Done>
  void wait_for_reading(std::unique_lock<std::mutex>& lock, Done done) {
    if (done()) return;
    walk_waits_ = true;
    read_done_.wait(lock, done);
    walk_waits_ = false;
  }
  void release(std::unique_ptr<Directory> directory);

  const DriveIdentity drive_;
  std::unique_ptr<uint64_t[]> walk_buffer_;  // for the walk's own readings ahead
  std::vector<std::thread> workers_;

  // Everything below is guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable work_changed_;           // threads wait here for work
  std::condition_variable read_done_;              // the walk waits here for a reading
  std::vector<std::unique_ptr<Directory>> spine_;  // the walk's current path
  size_t descriptors_ = 0;                         // held by readings not yet taken, or being read
  size_t bytes_ = 0;                               // held by readings not yet taken
  size_t idle_ = 0;                                // threads waiting for work
  size_t moved_ = 0;  // children reached since idle threads were last woken
  bool walk_waits_ = false;
  bool stopping_ = false;
};

// A directory with subdirectories, read by the walk or ahead of it. Its
// inode, names and children are fixed once it is published; the rest is
// guarded by the mutex.
struct ListingReadAhead::Directory {
  int fd = -1;  // -1 while suspended
  ino_t inode = 0;
  std::vector<char> names;
  std::vector<Child> children;       // sorted
  std::unique_ptr<Entry[]> entries;  // parallel to children
  size_t next = 0;                   // first child the walk has not reached
  size_t readers = 0;                // children being read through fd
  size_t bytes = 0;                  // memory held, while not on the path
  bool owns_fd = false;              // read ahead and not yet taken by the walk
};

struct ListingReadAhead::Entry {
  // Changed only with the mutex held; atomic so that the walk can watch a
  // reading finish without holding it.
  std::atomic<State> state = State::kUnread;
  std::unique_ptr<Directory> read;  // for kRead of a directory with subdirectories
};

}  // namespace voidscan
