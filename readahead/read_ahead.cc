#include "readahead/read_ahead.h"

#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <optional>

#include "host/host_file_system.h"
#include "host/processors.h"
#include "host/quiet_thread.h"

namespace voidscan {

namespace {

// A reading waited when it took more than twice its processor time, and at
// least this much longer, and its thread went to sleep during it: a thread
// that only lost its processor to another on a busy machine was kept from
// working, not waiting on the disk, and more threads would not help it. A
// thread's accounting costs a system call, about a tenth of a reading from
// the cache: one reading in kTimedEvery is timed.
constexpr int64_t kWaitedAtLeastNs = 20'000;
constexpr unsigned kTimedEvery = 8;
// The share of recent timed readings that waited, in fixed point: each
// moves it a sixteenth of the way to all or none. The extra threads read
// from a quarter on, and stop again below an eighth.
constexpr unsigned kWholeShare = 1024;
constexpr unsigned kShareStep = 16;
constexpr unsigned kWaitingFrom = kWholeShare / 4;
constexpr unsigned kWaitingUntil = kWholeShare / 8;
// Each thread takes address space of its own: a heap, for which the C
// library reserves 64 MiB, and a stack (8 MiB by default). Under a limit on
// the address space (ulimit -v), threads beyond it would take the room the
// consumer needs, which alone would finish: only as many start as leave it
// kAddressSpaceKept.
constexpr rlim_t kAddressSpacePerThread = rlim_t{80} << 20;
constexpr rlim_t kAddressSpaceKept = rlim_t{256} << 20;

int64_t microseconds_in(const timeval& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000 + t.tv_usec;
}

int64_t nanoseconds(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

unsigned ReadAhead::workers_for(unsigned processors, unsigned most) {
  if (processors < 2) return 0;
  return std::min({processors - 1, most, threads_address_space_allows()});
}

unsigned ReadAhead::threads_address_space_allows() {
  const std::optional<uint64_t> space = address_space_limit();
  if (!space) return UINT_MAX;
  if (*space <= kAddressSpaceKept) return 0;
  const rlim_t threads = (*space - kAddressSpaceKept) / kAddressSpacePerThread;
  return static_cast<unsigned>(std::min<rlim_t>(threads, UINT_MAX));
}

bool ReadAhead::still_stands(HostFileSystem& fs, int dir_fd, const char* name,
                             const ReadingStamps& stamps, Identity& now) {
  return fs.identify_at(dir_fd, name, now) && now.is_directory &&
         stamps.unchanged(now.inode, now.mtime, now.ctime);
}

bool ReadAhead::descriptor_limit_at_least(size_t count) { return descriptor_limit() >= count; }

ReadAhead::Clocks ReadAhead::Clocks::now() {
  // One call gives the thread's processor time and how often it slept.
  Clocks now{nanoseconds(CLOCK_MONOTONIC), 0, 0};
  struct rusage usage {};
  if (::getrusage(RUSAGE_THREAD, &usage) == 0) {
    now.working_ns = (microseconds_in(usage.ru_utime) + microseconds_in(usage.ru_stime)) * 1000;
    now.sleeps = usage.ru_nvcsw;
  }
  return now;
}

ReadAhead::ReadAhead(Plan& plan, unsigned workers, size_t descriptor_budget, size_t wake_step)
    : ReadAhead(plan, workers, descriptor_budget, wake_step, WhileWaiting{}) {}

ReadAhead::ReadAhead(Plan& plan, unsigned workers, size_t descriptor_budget, size_t wake_step,
                     WhileWaiting waiting)
    : plan_(plan),
      budget_(descriptor_budget),
      wake_step_(std::max<size_t>(wake_step, 1)),
      waiting_more_{waiting.workers, std::max(waiting.descriptor_budget, descriptor_budget)} {
  // Room for every thread first: once one runs, nothing here may throw, and
  // the threads that wait start under the lock, where nothing may either.
  workers_.reserve(workers);
  extra_workers_.reserve(waiting.workers);
  for (unsigned i = 0; i < workers; ++i) {
    std::thread thread;
    // Fewer threads, or none: the consumer reads the rest itself.
    if (!start_quiet_thread(thread, [this] { work(); })) break;
    workers_.push_back(std::move(thread));
  }
}

ReadAhead::~ReadAhead() { stop(); }

void ReadAhead::stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  work_changed_.notify_all();
  waiting_changed_.notify_all();
  // No thread is started once stopping_ is set: the lists stay as they are.
  for (std::thread& worker : workers_) worker.join();
  for (std::thread& worker : extra_workers_) worker.join();
  workers_.clear();
  extra_workers_.clear();
}

void ReadAhead::pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

void ReadAhead::relock(std::unique_lock<std::mutex>& lock) {
  for (int i = 0; i < kSpins; ++i) {
    if (lock.try_lock()) return;
    pause();
  }
  lock.lock();
}

std::unique_lock<std::mutex> ReadAhead::lock() {
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  relock(lock);
  return lock;
}

bool ReadAhead::help(std::unique_lock<std::mutex>& lock) { return run_one(lock); }

bool ReadAhead::moved_on(std::unique_lock<std::mutex>&) {
  // Idle threads are woken once the consumer has made room for a few
  // readings, not for each one: a wake-up costs more than a reading.
  if (idle_ == 0 || ++moved_ < wake_step_) return false;
  moved_ = 0;
  return true;
}

void ReadAhead::work() {
  std::unique_lock<std::mutex> lock = this->lock();
  while (!stopping_) {
    if (run_one(lock)) continue;
    ++idle_;
    work_changed_.wait(lock);
    --idle_;
  }
}

void ReadAhead::work_while_waiting() {
  std::unique_lock<std::mutex> lock = this->lock();
  while (!stopping_) {
    if (!waiting_) {
      waiting_changed_.wait(lock);
      continue;
    }
    if (run_one(lock)) continue;
    ++idle_;
    work_changed_.wait(lock);
    --idle_;
  }
}

void ReadAhead::note_reading(const Clocks& start, const Clocks& end) {
  const int64_t elapsed = end.elapsed_ns - start.elapsed_ns;
  const int64_t working = end.working_ns - start.working_ns;
  const bool waited =
      elapsed - working > std::max(working, kWaitedAtLeastNs) && end.sleeps > start.sleeps;
  waited_share_ += (waited ? kWholeShare / kShareStep : 0);
  waited_share_ -= waited_share_ / kShareStep;
  const bool was_waiting = waiting_;
  if (!waiting_ && waited_share_ >= kWaitingFrom) waiting_ = true;
  if (waiting_ && waited_share_ < kWaitingUntil) waiting_ = false;
  if (!waiting_ || was_waiting || stopping_) return;
  // Started under the lock, once: a new thread waits for it before it reads.
  while (extra_workers_.size() < waiting_more_.workers) {
    std::thread thread;
    if (!start_quiet_thread(thread, [this] { work_while_waiting(); })) break;
    extra_workers_.push_back(std::move(thread));
  }
  waiting_changed_.notify_all();
}

bool ReadAhead::run_one(std::unique_lock<std::mutex>& lock) {
  const size_t budget = waiting_ ? waiting_more_.descriptor_budget : budget_;
  if (stopping_ || descriptors_ >= budget) return false;
  Task task;
  if (!plan_.claim(task)) return false;
  ++descriptors_;  // the one the reading opens, until it is known whether it keeps it
  const bool timed = waiting_more_.workers > 0 && ++readings_claimed_ % kTimedEvery == 0;
  lock.unlock();
  task.spent.clear();
  Clocks start{};
  if (timed) start = Clocks::now();
  bool failed = false;
  try {
    plan_.read(task);
  } catch (...) {
    failed = true;
  }
  Clocks end{};
  if (timed) end = Clocks::now();
  if (failed) {
    task.reading.reset();
    task.keeps_descriptor = false;
  }
  relock(lock);
  if (timed) note_reading(start, end);
  if (!task.keeps_descriptor) --descriptors_;
  const bool more = plan_.finish(task, failed);
  if (consumer_waits_) read_done_.notify_all();
  // A reading that made more to read is work for another thread.
  if (more && idle_ > 0) work_changed_.notify_one();
  return true;
}

}  // namespace voidscan
