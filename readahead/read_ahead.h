// Threads that open and read directories ahead of a consumer, in the order
// the consumer will ask for them, so that it mostly finds the next one
// already read. One engine for every such consumer: it owns the threads
// (which take no signal), the lock that guards the consumer's plan, the
// budget of descriptors held by readings not yet handed over, the wake-ups
// and the shutdown. A Plan says what to read next and how; the consumer takes
// what was read through its plan, under the engine's lock. Nothing read ahead
// decides anything by itself: a reading is handed over only where it is the
// very directory the consumer reaches, and its entries stand for the
// directory only while its stamps are unchanged (ReadingStamps).
#pragma once

#include <sys/types.h>
#include <time.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/file_identity.h"
#include "host/reading_stamps.h"

namespace voidscan {

class HostFileSystem;

class ReadAhead {
 public:
  // What one reading made, handed from the reading thread to the plan.
  struct Reading {
    virtual ~Reading() = default;
  };
  struct Task {
    void* item = nullptr;  // what the plan claimed
    size_t index = 0;
    int through_fd = -1;               // the open directory it is read through
    int outcome = 0;                   // the plan's own account of the reading
    std::unique_ptr<Reading> reading;  // what it made, if anything
    bool keeps_descriptor = false;     // the reading holds one until handed over
    // Readings the consumer is done with, which the plan may hand to the
    // claiming thread: they are freed there, off the lock, before the read.
    std::vector<std::unique_ptr<Reading>> spent;
  };

  class Plan {
   public:
    // With the lock held: the next thing to read in the consumer's order,
    // within what the plan may hold; false when there is nothing for now.
    virtual bool claim(Task& task) = 0;
    // Without the lock: reads what was claimed, through the plan's own
    // host file system. An exception leaves the task unread.
    virtual void read(Task& task) = 0;
    // With the lock held: the reading is over (`failed` when it threw).
    // True when it made more to read.
    virtual bool finish(Task& task, bool failed) = 0;

   protected:
    ~Plan() = default;
  };

  // Threads to start where `processors` can run at once beside the
  // consumer, at most `most`, and as many as the address space has room
  // for: none on one processor.
  static unsigned workers_for(unsigned processors, unsigned most);
  // How many threads the address-space limit leaves room for beside the
  // consumer (UINT_MAX without a limit).
  static unsigned threads_address_space_allows();
  // The identity check of a hand-over: the entry `name` of `dir_fd` is now
  // a directory with the inode of a reading made with `stamps`, and its
  // stamps show it unchanged since. `now` receives what the entry is.
  static bool still_stands(HostFileSystem& fs, int dir_fd, const char* name,
                           const ReadingStamps& stamps, Identity& now);
  // Whether the process may hold at least `count` descriptors open: threads
  // that keep directories open pay only where descriptors are plenty.
  static bool descriptor_limit_at_least(size_t count);

  // More threads for readings that wait on the disk rather than work (a
  // cold cache, a slow device): while most recent readings waited, up to
  // `workers` more threads read, and the readings may hold up to
  // `descriptor_budget` descriptors. A warm cache is served best by a few
  // threads, which more would only wake and put to sleep: the extra ones
  // start the first time readings wait and idle while they do not.
  struct WhileWaiting {
    unsigned workers = 0;
    size_t descriptor_budget = 0;
  };

  // Starts up to `workers` threads for `plan`; active() is false when none
  // could be started. They claim nothing while `descriptor_budget`
  // descriptors are held by readings, and idle ones are woken after every
  // `wake_step` steps the consumer takes (moved_on).
  ReadAhead(Plan& plan, unsigned workers, size_t descriptor_budget, size_t wake_step);
  ReadAhead(Plan& plan, unsigned workers, size_t descriptor_budget, size_t wake_step,
            WhileWaiting waiting);
  ~ReadAhead();  // stop()
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  bool active() const { return !workers_.empty(); }

  // Stops the threads, readings outstanding or not, and waits for them.
  // The plan then holds whatever was read and not taken; it lets go of it.
  void stop();

  // The lock that guards the plan, taken with a short spin first: it is held
  // for microseconds, and a sleep and wake-up cost more.
  std::unique_lock<std::mutex> lock();
  // The consumer reads one claimed task itself instead of waiting; false
  // when there is nothing to claim.
  bool help(std::unique_lock<std::mutex>& lock);
  // The consumer waits until `done()` (checked under the lock); `glance()`
  // may look first without it, for a short spin.
  template <typename Done, typename Glance>
  void wait(std::unique_lock<std::mutex>& lock, Done done, Glance glance) {
    if (done()) return;
    lock.unlock();
    spin_until(glance);
    relock(lock);
    if (done()) return;
    consumer_waits_ = true;
    read_done_.wait(lock, done);
    consumer_waits_ = false;
  }
  template <typename Done>
  void wait(std::unique_lock<std::mutex>& lock, Done done) {
    if (done()) return;
    consumer_waits_ = true;
    read_done_.wait(lock, done);
    consumer_waits_ = false;
  }
  // With the lock held: a descriptor a reading held was handed over or
  // closed.
  void released() { --descriptors_; }
  // The consumer made one step; true when idle threads are to be woken
  // (wake()), after the lock is let go.
  bool moved_on(std::unique_lock<std::mutex>& lock);
  // True when a thread is idle: new work is worth a wake().
  bool idle(std::unique_lock<std::mutex>&) const { return idle_ > 0; }
  void wake() { work_changed_.notify_all(); }
  // With the lock held: whether most recent readings waited on the disk, so
  // that the extra threads read too and the plan may look further ahead.
  bool readings_wait() const { return waiting_; }
  // Threads started so far, the extra ones included (for tests).
  size_t threads() {
    std::lock_guard<std::mutex> guard(mutex_);
    return workers_.size() + extra_workers_.size();
  }

 private:
  static constexpr int kSpins = 4000;
  static void pause();
  static void relock(std::unique_lock<std::mutex>& lock);
  template <typename Glance>
  static void spin_until(Glance glance) {
    for (int i = 0; i < kSpins && !glance(); ++i) pause();
  }
  // A reading's elapsed and processor time, from the thread that reads.
  struct Clocks {
    int64_t elapsed_ns;
    int64_t working_ns;
    long sleeps;  // the thread's voluntary context switches so far
    static Clocks now();
  };
  void work();
  void work_while_waiting();
  bool run_one(std::unique_lock<std::mutex>& lock);
  void note_reading(const Clocks& start, const Clocks& end);

  Plan& plan_;
  const size_t budget_;
  const size_t wake_step_;
  const WhileWaiting waiting_more_;
  std::vector<std::thread> workers_;

  // Guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable work_changed_;  // threads wait here for work
  std::condition_variable read_done_;     // the consumer waits here for a reading
  size_t descriptors_ = 0;                // held by readings not handed over, or being read
  size_t idle_ = 0;                       // threads waiting for work
  size_t moved_ = 0;                      // steps since idle threads were last woken
  bool consumer_waits_ = false;
  bool stopping_ = false;
  std::vector<std::thread> extra_workers_;   // started while readings wait
  std::condition_variable waiting_changed_;  // extra threads idle here
  unsigned waited_share_ = 0;                // of recent readings, out of kWholeShare
  unsigned readings_claimed_ = 0;            // one in kTimedEvery is timed
  bool waiting_ = false;
};

}  // namespace voidscan
