#include "readahead/read_ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/directory_reader.h"
#include "host/host_file_system.h"
#include "testsupport/temp_drive.h"
#include "testsupport/tick_stamps.h"

namespace voidscan {
namespace {

std::string name_of(size_t index) { return "d" + std::to_string(index); }

// The entries of the directory `path` as the disk holds them now, sorted.
std::vector<std::string> entries_on_disk(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The host's file system with a script: it counts the descriptors the
// readings hold, can hold a reading thread inside the open of one name, and
// can change the drive right after a reading thread has read a directory to
// its end, before the reading is handed over.
class ScriptedFileSystem : public LinuxFileSystem {
 public:
  int open_at(int dir_fd, const char* name, int flags, mode_t mode) override {
    if (held_name_ == name) {
      std::unique_lock<std::mutex> lock(mutex_);
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !hold_; });
    }
    const int fd = LinuxFileSystem::open_at(dir_fd, name, flags, mode);
    if (fd >= 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      most_open_ = std::max(most_open_, ++open_);
      names_[fd] = name;
    }
    return fd;
  }
  int close(int fd) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (names_.erase(fd) > 0) --open_;
    }
    return LinuxFileSystem::close(fd);
  }
  long read_entries(int dir_fd, void* buffer, size_t size) override {
    const long got = LinuxFileSystem::read_entries(dir_fd, buffer, size);
    if (got == 0 && std::this_thread::get_id() != consumer_) {
      std::function<void()> change;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = names_.find(dir_fd);
        if (it != names_.end() && it->second == changed_name_) change = std::exchange(change_, {});
      }
      if (change) {
        change();
        changes_made_ = true;
      }
    }
    return got;
  }

  // After a reading thread has read `name` to its end, `change` runs, once.
  void change_after_reading(const std::string& name, std::function<void()> change) {
    changed_name_ = name;
    change_ = std::move(change);
  }
  bool changes_made() const { return changes_made_; }

  // A reading thread that opens `name` waits there until let_go().
  void hold_at(const std::string& name) {
    held_name_ = name;
    hold_ = true;
  }
  void wait_until_held() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
  }
  void let_go() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = false;
    changed_.notify_all();
  }

  size_t open_now() {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
  }
  size_t most_open() {
    std::lock_guard<std::mutex> lock(mutex_);
    return most_open_;
  }

 private:
  const std::thread::id consumer_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int, std::string> names_;
  size_t open_ = 0;
  size_t most_open_ = 0;
  std::string held_name_;
  bool hold_ = false;
  bool held_ = false;
  std::string changed_name_;
  std::function<void()> change_;
  std::atomic<bool> changes_made_ = false;
};

// A small consumer: it takes the directories d0, d1, ... of the drive's root
// in order, each with its entries, from a reading handed over when the name
// still leads to that very directory unchanged, else read itself.
class DirectoryQueue final : private ReadAhead::Plan {
 public:
  struct Taken {
    std::vector<std::string> entries;  // sorted
    bool handed_over = false;
    bool found = false;
  };

  DirectoryQueue(HostFileSystem& fs, int root_fd, size_t count, unsigned workers, size_t budget)
      : fs_(fs), root_fd_(root_fd), slots_(count) {
    engine_.emplace(static_cast<ReadAhead::Plan&>(*this), workers, budget, 1);
  }
  ~DirectoryQueue() {
    engine_->stop();
    for (Slot& slot : slots_) fs_.close(slot.fd);
  }

  bool active() const { return engine_->active(); }
  size_t ready() {
    std::unique_lock<std::mutex> lock = engine_->lock();
    return static_cast<size_t>(
        std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.fd >= 0; }));
  }

  Taken take(size_t index) {
    Slot slot;
    bool wake;
    {
      std::unique_lock<std::mutex> lock = engine_->lock();
      // Rather than read it itself, the consumer reads ahead as the threads
      // do until its own directory is read.
      while (slots_[index].state == State::kUnread && engine_->help(lock)) {
      }
      wanted_ = index + 1;
      engine_->wait(lock, [&] { return slots_[index].state != State::kReading; });
      slot = std::exchange(slots_[index], Slot{});
      slots_[index].state = State::kTaken;
      if (slot.fd >= 0) engine_->released();
      wake = engine_->moved_on(lock);
    }
    if (wake) engine_->wake();
    Taken taken;
    const std::string name = name_of(index);
    Identity now;
    if (slot.fd >= 0 && ReadAhead::still_stands(fs_, root_fd_, name.c_str(), slot.stamps, now) &&
        now.inode == slot.stamps.inode) {
      taken.entries = std::move(slot.entries);
      taken.handed_over = taken.found = true;
    } else {
      const int fd = fs_.open_at(root_fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0) {
        taken.found = read(fd, taken.entries);
        fs_.close(fd);
      }
    }
    fs_.close(slot.fd);
    return taken;
  }

 private:
  enum class State { kUnread, kReading, kRead, kTaken };
  struct Slot {
    State state = State::kUnread;
    int fd = -1;
    ReadingStamps stamps;
    std::vector<std::string> entries;
  };
  struct Made : ReadAhead::Reading {
    Slot slot;
  };
  static constexpr size_t kWindow = 4;

  bool read(int fd, std::vector<std::string>& entries) {
    const bool read = for_each_entry(fs_, fd,
                                     [&](std::string_view name, unsigned char, uint64_t) {
                                       entries.emplace_back(name);
                                       return true;
                                     },
                                     {.at_start = true});
    std::sort(entries.begin(), entries.end());
    return read;
  }

  bool claim(ReadAhead::Task& task) override {
    next_ = std::max(next_, wanted_);  // never what the consumer has taken
    if (next_ >= slots_.size() || next_ >= wanted_ + kWindow) return false;
    task.index = next_++;
    slots_[task.index].state = State::kReading;
    return true;
  }
  void read(ReadAhead::Task& task) override {
    const std::string name = name_of(task.index);
    const int fd = fs_.open_at(root_fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    auto made = std::make_unique<Made>();
    struct stat st;
    if (fs_.stat_open(fd, &st) != 0) {
      fs_.close(fd);
      return;
    }
    made->slot.stamps = ReadingStamps::before_reading(st.st_ino, st.st_mtim, st.st_ctim);
    made->slot.fd = fd;
    read(fd, made->slot.entries);
    task.reading = std::move(made);
    task.keeps_descriptor = true;
  }
  bool finish(ReadAhead::Task& task, bool) override {
    Slot& slot = slots_[task.index];
    if (task.reading) slot = std::move(static_cast<Made&>(*task.reading).slot);
    slot.state = State::kRead;
    return false;
  }

  HostFileSystem& fs_;
  const int root_fd_;
  std::vector<Slot> slots_;  // guarded by the engine's lock, as the rest
  size_t next_ = 0;
  size_t wanted_ = 0;
  std::optional<ReadAhead> engine_;
};

// Readings that take no processor time: each either waits (asleep, as a
// reading from a disk does) or is over at once (as one from the cache). The
// consumer takes nothing: it waits until all are read.
class TimedReadings final : private ReadAhead::Plan {
 public:
  TimedReadings(size_t count, bool waiting, unsigned workers, unsigned more)
      : count_(count), waiting_(waiting), made_(count) {
    engine_.emplace(static_cast<ReadAhead::Plan&>(*this), workers, 4, 1,
                    ReadAhead::WhileWaiting{more, 16});
  }
  ~TimedReadings() { engine_->stop(); }

  bool active() const { return engine_->active(); }
  // Waits until every reading is made; the threads that made them.
  size_t run() {
    std::unique_lock<std::mutex> lock = engine_->lock();
    engine_->wait(lock, [this] { return done_ == count_; });
    return readers_.size();
  }
  size_t threads() { return engine_->threads(); }
  // Whether each reading was made exactly once.
  bool each_once() {
    std::unique_lock<std::mutex> lock = engine_->lock();
    return std::all_of(made_.begin(), made_.end(), [](int n) { return n == 1; });
  }

 private:
  bool claim(ReadAhead::Task& task) override {
    if (next_ >= count_) return false;
    task.index = next_++;
    return true;
  }
  void read(ReadAhead::Task&) override {
    if (waiting_) std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  bool finish(ReadAhead::Task& task, bool) override {
    ++made_[task.index];
    ++done_;
    readers_.insert(std::this_thread::get_id());
    return false;
  }

  const size_t count_;
  const bool waiting_;
  // Guarded by the engine's lock.
  size_t next_ = 0;
  size_t done_ = 0;
  std::vector<int> made_;
  std::set<std::thread::id> readers_;
  std::optional<ReadAhead> engine_;
};

// Readings that wait bring in the extra threads, which read too; readings
// that are over at once never start them. Either way each reading is made
// once and stopping joins every thread.
TEST(ReadAheadWaitingTest, ExtraThreadsReadOnlyWhileReadingsWait) {
  constexpr unsigned kWorkers = 2;
  constexpr unsigned kMore = 4;
  {
    TimedReadings waiting(2000, true, kWorkers, kMore);
    if (!waiting.active()) GTEST_SKIP() << "no thread could be started";
    EXPECT_GT(waiting.run(), kWorkers);
    EXPECT_EQ(waiting.threads(), kWorkers + kMore);
    EXPECT_TRUE(waiting.each_once());
  }
  {
    TimedReadings at_once(20000, false, kWorkers, kMore);
    EXPECT_LE(at_once.run(), kWorkers);
    EXPECT_EQ(at_once.threads(), kWorkers);
    EXPECT_TRUE(at_once.each_once());
  }
}

// How many threads ReadAhead::workers_for allows on 16 processors, at most
// 12, in a child process held to `limit` bytes of address space (0: none).
int workers_under_address_limit(rlim_t limit) {
  const pid_t child = ::fork();
  if (child == 0) {
    struct rlimit space;
    ::getrlimit(RLIMIT_AS, &space);
    space.rlim_cur = limit == 0 ? space.rlim_max : limit;
    if (::setrlimit(RLIMIT_AS, &space) != 0) ::_exit(255);
    ::_exit(static_cast<int>(ReadAhead::workers_for(16, 12)));
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Under a limit on the address space (ulimit -v), only as many threads start
// as leave the consumer its room; without one, as many as the processors
// allow.
TEST(ReadAheadWorkersTest, AsManyAsTheAddressSpaceHasRoomFor) {
  struct rlimit space;
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &space), 0);
  if (space.rlim_max != RLIM_INFINITY) GTEST_SKIP() << "the address space is limited already";
  constexpr rlim_t kMiB = rlim_t{1} << 20;
  const struct {
    rlim_t limit;
    int workers;
  } cases[] = {{0, 12},         {4096 * kMiB, 12}, {1024 * kMiB, 9},
               {512 * kMiB, 3}, {300 * kMiB, 0},   {64 * kMiB, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(workers_under_address_limit(c.limit), c.workers) << c.limit / kMiB << " MiB";
  }
}

class ReadAheadTest : public ::testing::Test {
 protected:
  void make(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      drive_.mkdir(name_of(i));
      drive_.write(name_of(i) + "/file" + std::to_string(i));
    }
    for (size_t i = 0; i < count; ++i) drive_.settle(name_of(i));
  }
  int root() { return drive_.dos().drive().root_fd(); }

  TempDrive drive_;
  ScriptedFileSystem fs_;
};

// However many threads read and however few descriptors they may hold, the
// consumer gets every directory in its order, each the very one it names,
// and the readings never hold more descriptors than the budget (plus the one
// the consumer has just been handed).
TEST_F(ReadAheadTest, ReadsInTheConsumersOrderWithinTheBudget) {
  constexpr size_t kCount = 40;
  make(kCount);
  struct Case {
    unsigned workers;
    size_t budget;
  };
  for (const Case& c : {Case{1, 1}, Case{3, 2}, Case{3, 8}}) {
    SCOPED_TRACE(std::to_string(c.workers) + " threads, budget " + std::to_string(c.budget));
    ScriptedFileSystem fs;
    size_t handed_over = 0;
    {
      DirectoryQueue queue(fs, root(), kCount, c.workers, c.budget);
      if (!queue.active()) GTEST_SKIP() << "no thread could be started";
      for (size_t i = 0; i < kCount; ++i) {
        const DirectoryQueue::Taken taken = queue.take(i);
        EXPECT_TRUE(taken.found) << i;
        EXPECT_EQ(taken.entries, entries_on_disk(drive_.path(name_of(i)))) << i;
        if (taken.handed_over) ++handed_over;
      }
    }
    EXPECT_GT(handed_over, 0u) << "nothing was read ahead";
    EXPECT_LE(fs.most_open(), c.budget + 1);
    EXPECT_EQ(fs.open_now(), 0u);
  }
}

// The drive changes between a thread's reading of a directory and the
// consumer's taking it: the consumer never gets the reading, which shows the
// directory as it was, or another one, but the directory as it is now.
TEST_F(ReadAheadTest, AChangeAfterTheReadingIsNeverHandedOver) {
  struct Case {
    const char* what;
    std::function<void(TempDrive&)> change;
  };
  const std::vector<Case> cases = {
      {"filled", [](TempDrive& d) { d.write("d1/new"); }},
      {"emptied", [](TempDrive& d) { ::unlink(d.path("d1/file1").c_str()); }},
      {"replaced",
       [](TempDrive& d) {
         d.mkdir("other");
         d.write("other/elsewhere");
         d.settle("other");
         ::renameat2(AT_FDCWD, d.path("other").c_str(), AT_FDCWD, d.path("d1").c_str(),
                     RENAME_EXCHANGE);
       }},
      {"removed", [](TempDrive& d) { std::filesystem::remove_all(d.path("d1")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDrive drive;
    for (size_t i = 0; i < 3; ++i) {
      drive.mkdir(name_of(i));
      drive.write(name_of(i) + "/file" + std::to_string(i));
      drive.settle(name_of(i));
    }
    ScriptedFileSystem fs;
    fs.change_after_reading("d1", [&] { c.change(drive); });
    DirectoryQueue queue(fs, drive.dos().drive().root_fd(), 3, 1, 4);
    if (!queue.active()) GTEST_SKIP() << "no thread could be started";
    // Everything is read ahead before the consumer takes anything.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (queue.ready() < 3 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(fs.changes_made());
    EXPECT_TRUE(queue.take(0).handed_over);
    const DirectoryQueue::Taken changed = queue.take(1);
    EXPECT_FALSE(changed.handed_over);
    EXPECT_EQ(changed.entries, entries_on_disk(drive.path("d1")));
    EXPECT_EQ(changed.found, std::filesystem::exists(drive.path("d1")));
    EXPECT_TRUE(queue.take(2).handed_over);
  }
}

// Stopping with readings done and not taken, and with a thread held inside
// a reading, returns once the thread has finished it, and leaves no
// descriptor open.
TEST_F(ReadAheadTest, StopsWithReadingsOutstanding) {
  make(8);
  {
    DirectoryQueue queue(fs_, root(), 8, 2, 4);
    if (!queue.active()) GTEST_SKIP() << "no thread could be started";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (queue.ready() < 4 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(queue.ready(), 4u);
  }
  EXPECT_EQ(fs_.open_now(), 0u);

  fs_.hold_at("d2");
  std::atomic<bool> stopped = false;
  {
    auto queue = std::make_unique<DirectoryQueue>(fs_, root(), 8, 2, 4);
    fs_.wait_until_held();
    std::thread stopper([&] {
      queue.reset();
      stopped = true;
    });
    EXPECT_FALSE(stopped);
    fs_.let_go();
    stopper.join();
  }
  EXPECT_TRUE(stopped);
  EXPECT_EQ(fs_.open_now(), 0u);
}

// Entries read after the coarse clock has passed the directory's stamps
// stand for it while the stamps stay; read in the tick of a stamp, they
// stand for nothing later.
TEST_F(ReadAheadTest, StampsRule) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  const timespec old{now.tv_sec - 10, 0};
  const timespec later{now.tv_sec - 5, 0};
  const ReadingStamps settled = ReadingStamps::before_reading(7, old, old);
  EXPECT_TRUE(settled.trusted);
  EXPECT_TRUE(settled.unchanged(7, old, old));
  EXPECT_FALSE(settled.unchanged(8, old, old));
  EXPECT_FALSE(settled.unchanged(7, later, old));
  EXPECT_FALSE(settled.unchanged(7, old, later));
  const ReadingStamps fresh = stamps_in_the_tick_of_the_read(7, old, now);
  EXPECT_FALSE(fresh.trusted);
  EXPECT_FALSE(fresh.unchanged(7, old, now));
}

}  // namespace
}  // namespace voidscan
