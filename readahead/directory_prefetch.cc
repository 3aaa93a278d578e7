#include "readahead/directory_prefetch.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <new>
#include <utility>

#include "dos/dos_path.h"
#include "drive/drive.h"
#include "host/host_file_system.h"
#include "host/processors.h"
#include "textfile/full_file_name.h"
#include "textfile/line_rule.h"

namespace voidscan {

namespace {

constexpr size_t kListBlock = 64 * 1024;
// The thread holds directories open: only where descriptors are plenty.
constexpr size_t kDescriptorsWanted = 512;

// What the thread does with a line it claims.
enum Outcome : int { kRead, kSkip, kEnded };

}  // namespace

DirectoryPrefetch::DirectoryPrefetch(HostFileSystem& fs, const std::string& list_name,
                                     DosTree& served,
                                     std::optional<std::pair<dev_t, ino_t>> list_file)
    : fs_(fs), served_(served), tree_(served.files(), served.drive()) {
  // A second thread pays only where it can run beside the pass.
  const unsigned workers = ReadAhead::workers_for(usable_processors(), 1);
  if (workers == 0 || !ReadAhead::descriptor_limit_at_least(kDescriptorsWanted)) return;
  tree_.read_ahead_only();
  tree_.recall_from(served_.memory());
  FullFileName full;
  if (form_full_file_name(list_name, served_.drive().current_components(), full) != 0 ||
      !full.on_drive) {
    return;
  }
  const int dir = tree_.open_directory(full.directory);
  if (dir < 0) return;
  const std::optional<std::string> host = tree_.find_entry(dir, full.spelled);
  if (!host) return;
  list_.reset(
      fs_.open_at(dir, host->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  if (!list_.valid() || fs_.stat_open(list_.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  // Only the very file the pass reads: never another that took its name.
  if (list_file && (st.st_dev != list_file->first || st.st_ino != list_file->second)) {
    list_.reset();
    return;
  }
  // The thread sleeps once it is a full stretch ahead and is woken only when
  // the pass has used up half of it, not once per line.
  engine_.emplace(static_cast<ReadAhead::Plan&>(*this), workers, kAhead, kAhead / 2);
  served_.keep_retired(engine_->active());
}

DirectoryPrefetch::~DirectoryPrefetch() {
  if (!running()) return;
  served_.keep_retired(false);
  served_.offer(std::nullopt);
  engine_->stop();
}

bool DirectoryPrefetch::reached(size_t index, std::string_view candidate) {
  if (!running()) return false;
  std::unique_ptr<Ready> found;
  served_.take_retired(retired_);
  bool wake;
  {
    std::unique_lock<std::mutex> lock = engine_->lock();
    wanted_ = index + 1;
    while (!ready_.empty() && ready_.front()->index <= index) {
      std::unique_ptr<Ready> front = std::move(ready_.front());
      ready_.pop_front();
      engine_->released();
      if (front->index == index && front->candidate == candidate) {
        found = std::move(front);
      } else {
        passed_.push_back(std::move(front));
      }
    }
    // What the thread read is closed and freed by the thread, which made it:
    // freed here, each free would take the lock of the thread's part of the
    // heap while the thread allocates there, and one of the two would sleep.
    // Handed over only while the thread is ahead: behind, it has no time to
    // spare, and all of it goes here, below.
    if (next_index_ > index + 1) {
      to_close_.take(retired_);
      if (spent_) to_free_.push_back(std::move(spent_));
      for (std::unique_ptr<Ready>& ready : passed_) to_free_.push_back(std::move(ready));
      passed_.clear();
    }
    wake = engine_->moved_on(lock);
  }
  if (wake) engine_->wake();
  retired_.clear();
  passed_.clear();
  spent_.reset();
  if (!found) {
    served_.offer(std::nullopt);
    return false;
  }
  served_.offer(std::move(found->level));
  spent_ = std::move(found);
  return true;
}

size_t DirectoryPrefetch::ready_count() {
  if (!running()) return 0;
  std::unique_lock<std::mutex> lock = engine_->lock();
  return ready_.size();
}

bool DirectoryPrefetch::claim(ReadAhead::Task& task) {
  if (ended_ || next_index_ >= wanted_ + kAhead) return false;
  // Traded whole, which allocates nothing under the lock: what the thread
  // had was let go of by its last read, so the pass gets back empty room.
  if (closing_.empty()) closing_.swap(to_close_);
  if (freeing_.empty()) freeing_.swap(to_free_);
  task.index = next_index_++;
  // Behind the pass, the next line would be passed while it is read, and so
  // would every one after it: the thread jumps a little ahead.
  if (task.index < wanted_) resume_at_ = wanted_ + kCatchUp;
  task.outcome = task.index < resume_at_ ? kSkip : kRead;
  return true;
}

void DirectoryPrefetch::read(ReadAhead::Task& task) {
  closing_.clear();
  freeing_.clear();
  dropped_.reset();
  // Every line is read, in order, also those skipped.
  if (!next_line(line_)) {
    task.outcome = kEnded;
    return;
  }
  if (task.outcome == kSkip) return;
  pattern_.assign(line_);
  pattern_ += "*.*";
  if (!parse_dos_path(pattern_, served_.drive().current_components(), split_)) return;
  std::optional<DosTree::Prefetched> level = tree_.read_ahead(split_.directory);
  if (!level) return;
  auto ready = std::make_unique<Ready>();
  ready->index = task.index;
  ready->candidate = line_;
  ready->level = std::move(*level);
  task.reading = std::move(ready);
  task.keeps_descriptor = true;
}

bool DirectoryPrefetch::finish(ReadAhead::Task& task, bool failed) {
  // Out of memory, the thread stops reading ahead; the pass reads for itself.
  if (failed || task.outcome == kEnded) {
    ended_ = true;
    return false;
  }
  if (!task.reading) return false;
  if (task.index >= wanted_) {
    std::unique_ptr<Ready> ready(static_cast<Ready*>(task.reading.release()));
    try {
      ready_.push_back(std::move(ready));
      return false;
    } catch (const std::bad_alloc&) {
      // No room to hand it over: as out of memory in the reading, the
      // thread stops and the pass reads for itself.
      dropped_ = std::move(ready);
      engine_->released();
      ended_ = true;
      return false;
    }
  } else {
    dropped_ = std::move(task.reading);
    engine_->released();
    // Read too late: the pass has read the directory for itself, and it is
    // as quick as the thread, so the next line would be passed too. The
    // thread jumps ahead rather than race it line by line.
    resume_at_ = wanted_ + kCatchUp;
  }
  return false;
}

bool DirectoryPrefetch::has_data() {
  while (block_pos_ == block_.size()) {
    if (list_ended_) return false;
    block_.resize(kListBlock);
    const long got = fs_.read_at(list_.get(), block_.data(), kListBlock, read_at_);
    if (got <= 0) {
      block_.clear();
      block_pos_ = 0;
      list_ended_ = true;
      return false;
    }
    read_at_ += got;
    block_.resize(static_cast<size_t>(got));
    block_pos_ = 0;
    const size_t mark = block_.find(kEndOfData);
    if (mark != std::string::npos) {
      block_.resize(mark);
      list_ended_ = true;
    }
  }
  return true;
}

bool DirectoryPrefetch::next_line(std::string& line) {
  // The lines as the pass reads them.
  struct ListBytes {
    DirectoryPrefetch& list;
    bool more() { return list.has_data(); }
    std::string_view available() const {
      return std::string_view(list.block_).substr(list.block_pos_);
    }
    void consume(size_t count) { list.block_pos_ += count; }
  };
  line.clear();
  if (!has_data()) return false;
  ListBytes in{*this};
  take_line(in, line);
  return true;
}

}  // namespace voidscan
