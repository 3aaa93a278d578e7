// Reading directories ahead of the recursive listing's walk: threads read
// the walk's next directories (one open, one look at what was opened, its
// entries) near the walk's own order, and hand each reading over through a
// flag of its own that the walk looks at without a lock. The walk, the one
// consumer, alone decides what is listed: it takes a reading only where one
// look at its entry, when the walk gets there, shows the very directory
// that was read, unchanged since; whatever was not read ahead, or failed,
// or changed, it reads itself. Every reading goes into the walk's
// DirectoryMemory, for whoever looks at the directories next.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/file_identity.h"
#include "host/reading_stamps.h"
#include "readahead/subdirectory_reads.h"

namespace voidscan {

class Drive;
class DirectoryMemory;
class HostFileSystem;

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
  // Threads to add while readings wait on the disk: none where few
  // processors or few descriptors are to be had.
  static unsigned waiting_workers_for(unsigned processors);

  // Starts up to `workers` threads, which reach the host through `fs`, read
  // only directories of `drive` (`traits` tells how its file system reads)
  // and put every reading into `memory` (when given). Up to
  // `waiting_workers` more threads read while readings wait on the disk.
  // active() is false when no thread could be started.
  ListingReadAhead(HostFileSystem& fs, const Drive& drive, const DriveIdentity& traits,
                   unsigned workers, DirectoryMemory* memory = nullptr,
                   unsigned waiting_workers = 0);
  // Stops and joins the threads (a reading under way is finished first) and
  // closes every descriptor of a reading the walk did not take.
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

  // Threads started so far, the extra ones included (for tests).
  size_t threads();

 private:
  struct Slot;
  struct Batch;
  struct Scratch;
  using Lock = std::unique_lock<std::mutex>;

  Lock lock();
  static void relock(Lock& lock);
  void work(bool extra, size_t maker);
  bool claim(Batch& batch);
  void read_batch(Batch& batch, Scratch& scratch);
  void finish(Lock& lock, Batch& batch);
  bool read_child(int parent_fd, const char* name, Slot& slot, Scratch& scratch);
  void note_reading(bool waited);
  Read settle(size_t index, bool use, const Directory** read);
  void wait_for_readers(Lock& lock, Directory& directory);
  void abandon(Lock& lock, Directory& directory);
  bool busy(const Directory& directory) const;
  void drop(std::unique_ptr<Directory>& reading);
  void free_reading(std::unique_ptr<Directory> directory);
  static bool holds_readings(const Directory& directory);
  bool find_in(Directory& directory, size_t from, size_t& window, size_t& lead, Batch& batch);
  void moved_on();
  bool room() const;

  HostFileSystem& fs_;
  const Drive& drive_;
  const DriveIdentity traits_;
  DirectoryMemory* const memory_;
  const size_t budget_;          // descriptors held by readings not taken
  const size_t waiting_budget_;  // the same while readings wait
  const unsigned waiting_workers_;
  // Children near the walk a thread leaves to it: with one thread beside
  // it, the walk reads about as fast as the thread, and reads its share
  // rather than wait for the thread's.
  const size_t lead_;

  size_t moved_ = 0;  // the walk's steps since idle threads were last woken

  // Guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable work_changed_;     // idle threads wait here
  std::condition_variable readers_done_;     // the walk waits here for readings to end
  std::condition_variable handed_over_;      // the walk waits here for a reading
  std::condition_variable waiting_changed_;  // extra threads idle here
  // The walk's current path, start first: changed by the walk under the
  // lock, looked at by the walk without it.
  std::vector<std::unique_ptr<Directory>> spine_;
  bool walk_waits_ = false;
  bool stopping_ = false;
  bool waiting_ = false;  // most recent timed readings waited on the disk
  unsigned waited_share_ = 0;
  std::vector<std::thread> extra_workers_;
  // Readings the walk is done with, by the thread that made them (as
  // started, the extra ones after the others), for that thread to free: a
  // thread's memory freed on another contends for the allocator's lock of
  // the thread that made it, and the walk would sleep on it.
  std::vector<std::vector<std::unique_ptr<Directory>>> spent_;

  // Changed by the walk without the lock as well.
  std::atomic<size_t> held_{0};           // descriptors held by readings not taken
  std::atomic<size_t> bytes_{0};          // memory held by readings not taken
  std::atomic<size_t> idle_{0};           // threads waiting for work
  std::atomic<bool> waiting_now_{false};  // waiting_, for a look without the lock
  std::atomic<bool> stop_{false};
  std::atomic<bool> walk_sleeps_{false};  // the walk waits for a reading under way

  std::vector<std::thread> workers_;  // last: the threads use the rest
};

// A directory with subdirectories, read by the walk or ahead of it. Its
// descriptor, inode, names and children are fixed once it is published
// (but for `fd`, which the walk changes under the lock while it closes and
// reopens it); the rest is guarded by the lock unless said otherwise.
struct ListingReadAhead::Directory {
  int fd = -1;  // -1 while suspended
  ino_t inode = 0;
  std::vector<char> names;
  std::vector<Child> children;       // sorted
  std::unique_ptr<Slot[]> slots;     // parallel to children
  std::atomic<size_t> walk_next{0};  // first child the walk has not reached (the walk's)
  size_t first_open = 0;             // children before it hold nothing more to read
  size_t readers = 0;                // batches of its children being read through fd
  size_t bytes = 0;                  // memory it holds
  bool owns_fd = false;              // a reading not taken by the walk (the walk's own)
  bool abandoned = false;            // let go of: what is read below it is not offered
  int maker = -1;                    // the thread that read it, -1 for the walk
};

struct ListingReadAhead::Slot {
  enum State : int { kFree, kClaimed, kWalk, kReady, kFailed };
  // kFree until a thread claims the child (kClaimed) or the walk reaches it
  // first (kWalk); a thread's reading ends in kReady or kFailed. Everything
  // below is written before kReady is stored and read only after it is seen.
  std::atomic<int> state{kFree};
  bool has_subdirectories = false;
  Identity id;  // of what was read, as it was before the read
  ReadingStamps stamps;
  std::unique_ptr<Directory> read;  // for a directory with subdirectories
};

}  // namespace voidscan
