// The limit walk: the least a search for empty directories has to do, as a
// yardstick for the survey in the benchmark. Not part of the program.
//
//   limit_walk DRIVE [--threads N] [--rmdir | --confirm]
//
// Every directory below DRIVE is opened once (relative to its parent's
// descriptor) and read with getdents64 to its end, on N threads (default:
// the processors this process may run on); nothing else is asked of the
// system but an fstatat for an entry whose type the listing does not give.
// It prints the empty directories, one path relative to DRIVE a line, in no
// particular order (the set equals that of `find DRIVE -mindepth 1 -type d
// -empty`). Symbolic links are not followed.
//
// With --rmdir it prints nothing of the kind: it removes the empty
// directories it found, deepest first, one after another on one thread
// (unlinkat from DRIVE's descriptor, nothing else), and prints
//   removed R of E in S s
// where S covers the removals alone, not the walk before them.
//
// With --confirm it prints nothing of the kind either: the walk also keeps,
// for each directory, what fstat of its open descriptor said (device, inode,
// modification and change times); then, on one thread, every directory is
// looked at once more in the order parent before children, siblings by
// name, with one fstatat of its full path from DRIVE's descriptor (symbolic
// links not followed), and what it says is compared with what was kept. It
// prints
//   confirmed C of D in S s
// where C counts the directories found unchanged and S covers that loop
// alone: the least a second pass that confirms each decision costs.
//
// Exit status: 0, or 1 when a directory could not be read or removed (each
// said on stderr), 2 on bad arguments.

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A directory's open descriptor, closed when the last child that needs it
// has been opened.
struct Descriptor {
  explicit Descriptor(int fd) : fd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  int fd;
};

// A directory still to be read: its parent's descriptor and its path
// relative to the drive, whose last component is opened from the parent.
struct Task {
  std::shared_ptr<Descriptor> parent;
  std::string path;
  size_t name_at = 0;
  bool parent_less = false;
};

// What the walk kept of one directory, for --confirm.
struct Seen {
  std::string path;
  dev_t dev;
  ino_t ino;
  struct timespec mtime;
  struct timespec ctime;
};

struct linux_dirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

class Walk {
 public:
  Walk(int threads, bool keep_all) : threads_(threads), keep_all_(keep_all) {}

  void run(Task root) {
    pending_.push_back(std::move(root));
    std::vector<std::thread> others;
    for (int i = 1; i < threads_; ++i) others.emplace_back([this] { work(); });
    work();
    for (auto& t : others) t.join();
  }

  std::vector<std::string> empties() {
    std::vector<std::string> all;
    for (auto& part : found_) {
      for (auto& path : part) all.push_back(std::move(path));
    }
    return all;
  }
  std::vector<Seen> seen() {
    std::vector<Seen> all;
    for (auto& part : seen_) {
      for (auto& one : part) all.push_back(std::move(one));
    }
    return all;
  }
  bool failed() const { return failed_.load(); }

 private:
  void work() {
    std::vector<Task> mine;
    std::vector<std::string> empty;
    std::vector<Seen> seen;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
      if (mine.empty() && !take(mine)) break;
      Task task = std::move(mine.back());
      mine.pop_back();
      visit(std::move(task), mine, empty, seen, buffer);
      // Hand the shallowest half (the largest subtrees) to waiting threads.
      if (waiting_.load(std::memory_order_relaxed) > 0 && mine.size() > 1) share(mine);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    found_.push_back(std::move(empty));
    seen_.push_back(std::move(seen));
  }

  bool take(std::vector<Task>& mine) {
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_.fetch_add(1);
    for (;;) {
      if (!pending_.empty()) {
        size_t count = std::max<size_t>(1, pending_.size() / threads_);
        for (size_t i = 0; i < count; ++i) {
          mine.push_back(std::move(pending_.back()));
          pending_.pop_back();
        }
        waiting_.fetch_sub(1);
        return true;
      }
      if (done_) return false;
      if (waiting_.load() == threads_) {
        done_ = true;
        ready_.notify_all();
        return false;
      }
      ready_.wait(lock);
    }
  }

  void share(std::vector<Task>& mine) {
    size_t half = mine.size() / 2;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (size_t i = 0; i < half; ++i) pending_.push_back(std::move(mine[i]));
    }
    mine.erase(mine.begin(), mine.begin() + static_cast<std::ptrdiff_t>(half));
    ready_.notify_all();
  }

  void visit(Task task, std::vector<Task>& mine, std::vector<std::string>& empty,
             std::vector<Seen>& seen, std::vector<char>& buffer) {
    const char* name = task.path.c_str() + task.name_at;
    int parent = task.parent ? task.parent->fd : AT_FDCWD;
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    task.parent.reset();  // the last child to be opened closes its parent
    if (fd < 0) {
      complain("cannot open", task.path);
      return;
    }
    auto self = std::make_shared<Descriptor>(fd);
    // The drive itself (the one task without a parent) is opened by its own
    // name, is never reported, and its children's paths start afresh.
    bool root = task.parent_less;
    if (keep_all_ && !root) {
      struct stat st;
      if (fstat(fd, &st) != 0) {
        complain("cannot look at", task.path);
        return;
      }
      seen.push_back(Seen{task.path, st.st_dev, st.st_ino, st.st_mtim, st.st_ctim});
    }
    bool any = false;
    for (;;) {
      long got = syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
      if (got == 0) break;
      if (got < 0) {
        complain("cannot read", task.path);
        return;
      }
      for (long at = 0; at < got;) {
        auto* entry = reinterpret_cast<linux_dirent64*>(buffer.data() + at);
        at += entry->d_reclen;
        const char* entry_name = entry->d_name;
        if (entry_name[0] == '.' &&
            (entry_name[1] == '\0' || (entry_name[1] == '.' && entry_name[2] == '\0'))) {
          continue;
        }
        any = true;
        bool directory = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
          struct stat st;
          directory = fstatat(fd, entry_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (!directory) continue;
        Task child;
        child.parent = self;
        if (root) {
          child.path = entry_name;
          child.name_at = 0;
        } else {
          child.path.reserve(task.path.size() + 1 + std::strlen(entry_name));
          child.path = task.path;
          child.path += '/';
          child.name_at = child.path.size();
          child.path += entry_name;
        }
        mine.push_back(std::move(child));
      }
    }
    if (!any && !root) empty.push_back(std::move(task.path));
  }

  void complain(const char* what, const std::string& path) {
    std::fprintf(stderr, "limit_walk: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
    failed_.store(true);
  }

  const int threads_;
  const bool keep_all_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<Task> pending_;
  std::atomic<int> waiting_{0};
  bool done_ = false;
  std::vector<std::vector<std::string>> found_;
  std::vector<std::vector<Seen>> seen_;
  std::atomic<bool> failed_{false};
};

int processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

// Parent before children, siblings by name: the order of whole components.
bool parent_first(const std::string& a, const std::string& b) {
  size_t at = 0;
  for (;;) {
    size_t a_end = a.find('/', at), b_end = b.find('/', at);
    std::string_view a_part(a.data() + at, (a_end == std::string::npos ? a.size() : a_end) - at);
    std::string_view b_part(b.data() + at, (b_end == std::string::npos ? b.size() : b_end) - at);
    if (a_part != b_part) return a_part < b_part;
    if (a_end == std::string::npos || b_end == std::string::npos) return b_end != std::string::npos;
    at = a_end + 1;
  }
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

int open_drive(const char* drive) {
  int fd = open(drive, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) std::fprintf(stderr, "limit_walk: cannot open %s: %s\n", drive, std::strerror(errno));
  return fd;
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The empty directories, deepest first, removed one after another.
bool remove_all(const char* drive, std::vector<std::string> empty) {
  int drive_fd = open_drive(drive);
  if (drive_fd < 0) return false;
  auto depth = [](const std::string& path) { return std::count(path.begin(), path.end(), '/'); };
  std::stable_sort(empty.begin(), empty.end(),
                   [&](const std::string& a, const std::string& b) { return depth(a) > depth(b); });
  bool failed = false;
  size_t removed = 0;
  auto start = std::chrono::steady_clock::now();
  for (const auto& path : empty) {
    if (unlinkat(drive_fd, path.c_str(), AT_REMOVEDIR) == 0) {
      ++removed;
    } else {
      std::fprintf(stderr, "limit_walk: cannot remove %s: %s\n", path.c_str(),
                   std::strerror(errno));
      failed = true;
    }
  }
  double took = since(start);
  close(drive_fd);
  std::printf("removed %zu of %zu in %.6f s\n", removed, empty.size(), took);
  return !failed;
}

// Every directory looked at once more by its full path, parent first.
bool confirm_all(const char* drive, std::vector<Seen> seen) {
  int drive_fd = open_drive(drive);
  if (drive_fd < 0) return false;
  std::sort(seen.begin(), seen.end(),
            [](const Seen& a, const Seen& b) { return parent_first(a.path, b.path); });
  size_t same = 0;
  auto start = std::chrono::steady_clock::now();
  for (const auto& one : seen) {
    struct stat st;
    if (fstatat(drive_fd, one.path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_ino == one.ino && st.st_dev == one.dev && same_time(st.st_mtim, one.mtime) &&
        same_time(st.st_ctim, one.ctime)) {
      ++same;
    }
  }
  double took = since(start);
  close(drive_fd);
  std::printf("confirmed %zu of %zu in %.6f s\n", same, seen.size(), took);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* drive = nullptr;
  int threads = processors();
  bool remove = false;
  bool confirm = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--threads" && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
    } else if (arg == "--rmdir" && !confirm) {
      remove = true;
    } else if (arg == "--confirm" && !remove) {
      confirm = true;
    } else if (!drive && arg.rfind("--", 0) != 0) {
      drive = argv[i];
    } else {
      drive = nullptr;
      break;
    }
  }
  if (!drive || threads < 1) {
    std::fprintf(stderr, "usage: limit_walk DRIVE [--threads N] [--rmdir | --confirm]\n");
    return 2;
  }

  Walk walk(threads, confirm);
  Task root;
  root.path = drive;
  root.parent_less = true;
  walk.run(std::move(root));
  bool ok = !walk.failed();
  if (remove) return remove_all(drive, walk.empties()) && ok ? 0 : 1;
  if (confirm) return confirm_all(drive, walk.seen()) && ok ? 0 : 1;

  std::string out;
  for (const auto& path : walk.empties()) {
    out += path;
    out += '\n';
  }
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) return 1;
  return ok ? 0 : 1;
}
