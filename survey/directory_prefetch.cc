#include "survey/directory_prefetch.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <system_error>
#include <utility>

#include "platform/dos_path.h"
#include "platform/drive.h"
#include "platform/processors.h"
#include "textfile/full_file_name.h"
#include "textfile/line_rule.h"

namespace voidscan {

namespace {

constexpr size_t kListBlock = 64 * 1024;

// A second thread pays only where it can run beside the pass.
bool worth_a_thread() {
  if (usable_processors() < 2) return false;
  // The thread holds directories open: only where descriptors are plenty.
  struct rlimit files;
  return ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur >= 512;
}

}  // namespace

DirectoryPrefetch::DirectoryPrefetch(const std::string& list_name, DosTree& served)
    : served_(served), tree_(served.files(), served.drive()) {
  if (!worth_a_thread()) return;
  tree_.read_ahead_only();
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
      ::openat(dir, host->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  if (!list_.valid() || ::fstat(list_.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;

  // The thread takes no signal: they stay with the pass, whose handlers
  // look after the terminal.
  sigset_t all;
  sigset_t old;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  served_.keep_retired(thread_.joinable());
}

DirectoryPrefetch::~DirectoryPrefetch() {
  if (!thread_.joinable()) return;
  served_.keep_retired(false);
  served_.offer(std::nullopt);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool DirectoryPrefetch::reached(size_t index, std::string_view candidate) {
  if (!thread_.joinable()) return false;
  std::optional<DosTree::Prefetched> found;
  std::deque<Ready> passed;  // let go of after the lock
  std::vector<UniqueFd> retired = served_.take_retired();
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wanted_ = index + 1;
    while (!ready_.empty() && ready_.front().index <= index) {
      Ready& front = ready_.front();
      if (front.index == index && front.candidate == candidate) {
        found = std::move(front.level);
      } else {
        passed.push_back(std::move(front));
      }
      ready_.pop_front();
    }
    // Closing is handed to the thread only while it is ahead: behind, it has
    // no time to spare, and the descriptors close here as `retired` goes.
    if (next_index_ > index) {
      for (UniqueFd& fd : retired) to_close_.push_back(std::move(fd));
    }
    // The thread sleeps once it is a full stretch ahead and is woken only
    // when the pass has used up half of it, not once per line.
    wake = sleeping_ && next_index_ < wanted_ + kAhead / 2;
  }
  if (wake) wake_.notify_one();
  const bool offered = found.has_value();
  served_.offer(std::move(found));
  return offered;
}

size_t DirectoryPrefetch::ready_count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ready_.size();
}

bool DirectoryPrefetch::has_data() {
  while (block_pos_ == block_.size()) {
    if (list_ended_) return false;
    block_.resize(kListBlock);
    const ssize_t got = ::pread(list_.get(), block_.data(), kListBlock, read_at_);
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

void DirectoryPrefetch::run() {
  // Out of memory, the thread stops reading ahead; the pass reads for itself.
  try {
    read_ahead_along_the_list();
  } catch (const std::bad_alloc&) {
  }
}

void DirectoryPrefetch::read_ahead_along_the_list() {
  std::string line;
  size_t resume_at = 0;  // the first line worth reading after falling behind
  for (size_t index = 0; next_line(line); ++index) {
    std::vector<UniqueFd> closing;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      closing.swap(to_close_);
      next_index_ = index;
      if (index >= wanted_ + kAhead) {
        sleeping_ = true;
        wake_.wait(lock, [&] { return stop_ || index < wanted_ + kAhead / 2; });
        sleeping_ = false;
      }
      if (stop_) return;
      // Behind the pass, the next line would be passed while it is read,
      // and so would every one after it: the thread jumps a little ahead.
      if (index < wanted_) resume_at = wanted_ + kCatchUp;
      if (index < resume_at) continue;
    }
    closing.clear();
    const std::optional<DosPath> path =
        parse_dos_path(line + "*.*", served_.drive().current_components());
    if (!path) continue;
    std::optional<DosTree::Prefetched> level = tree_.read_ahead(path->directory);
    if (!level) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= wanted_) ready_.push_back({index, line, std::move(*level)});
  }
}

}  // namespace voidscan
