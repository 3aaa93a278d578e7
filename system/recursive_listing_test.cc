#include "system/recursive_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos_names.h"
#include "platform/dos_tree.h"
#include "platform/drive.h"
#include "platform/host_file_system.h"
#include "system/listing_text_test.h"

namespace voidscan {
namespace {

// Removes a tree of any depth: one descriptor at a time, climbing by "..".
void remove_tree(const std::string& root) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return;
  std::vector<std::string> names;
  for (;;) {
    DIR* dir = ::fdopendir(::dup(fd));
    std::string subdirectory;
    while (dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) subdirectory = name;
      } else {
        ::unlinkat(fd, name.c_str(), 0);
      }
      if (!subdirectory.empty()) break;
    }
    ::closedir(dir);
    if (!subdirectory.empty()) {
      const int child = ::openat(fd, subdirectory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (child < 0) break;
      ::close(fd);
      fd = child;
      names.push_back(subdirectory);
      continue;
    }
    if (names.empty()) break;
    const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = parent;
    if (fd < 0) return;
    ::unlinkat(fd, names.back().c_str(), AT_REMOVEDIR);
    names.pop_back();
  }
  ::close(fd);
  ::rmdir(root.c_str());
}

// The lines of a listing: headers and the lines that are not.
struct Listing {
  bool ok = false;
  std::vector<std::string> paths;  // positions 16 to length - 3 of each header
  std::vector<std::string> faults;
};

class RecursiveListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/listing_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = pattern;
    root_ = base_ + "/drive";
    ASSERT_EQ(::mkdir(root_.c_str(), 0755), 0);
  }
  void TearDown() override {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    remove_tree(base_);
  }

  void make_dirs(const std::vector<std::string>& paths) {
    for (const std::string& p : paths) {
      ASSERT_EQ(::mkdir((root_ + "/" + p).c_str(), 0755), 0) << p << ": " << std::strerror(errno);
    }
  }
  void make_file(const std::string& path) {
    const int fd = ::open((root_ + "/" + path).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
  }
  // The listing of the whole drive, as written.
  std::string listing_text() {
    std::optional<Drive> drive = Drive::open(files_, root_);
    if (!drive) {
      ADD_FAILURE() << "no drive at " << root_;
      return "";
    }
    bool written = false;
    const std::string text = whole_listing(files_, *drive, &written);
    EXPECT_TRUE(written);
    return text;
  }
  void check_listing(const std::vector<std::string>& dirs, const std::vector<std::string>& files,
                     const std::vector<std::string>& expected);
  bool mount_here(const char* source, const std::string& target, const char* type,
                  unsigned long flags) {
    const char* options = type && std::strcmp(type, "tmpfs") == 0 ? "size=1m" : nullptr;
    if (::mount(source, target.c_str(), type, flags, options) != 0) return false;
    mounts_.push_back(target);
    return true;
  }

  Listing list(int out_fd = -1) {
    Listing result;
    std::optional<Drive> drive = Drive::open(files_, root_);
    if (!drive) {
      ADD_FAILURE() << "no drive at " << root_;
      return result;
    }
    const int memory = ::memfd_create("listing", 0);
    DosTree spares(files_, *drive);
    result.ok = write_recursive_listing(files_, *drive, spares, drive->root_fd(), "C:\\",
                                        out_fd >= 0 ? out_fd : memory);
    std::string text;
    char buffer[65536];
    ::lseek(memory, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(memory, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(memory);
    bool after_header = false;
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find("\r\n", start);
      if (end == std::string::npos) {
        result.faults.push_back("unterminated: " + text.substr(start));
        break;
      }
      const std::string line = text.substr(start, end - start);
      start = end + 2;
      if (line.compare(0, 13, " Directory of") == 0) {
        if (after_header) result.faults.push_back("no summary before: " + line);
        if (line.size() < 18 || line.compare(13, 2, "  ") != 0 ||
            line.compare(line.size() - 3, 3, "*.*") != 0 ||
            line.find_first_of("\r\n\x1a") != std::string::npos) {
          result.faults.push_back("malformed header: " + line);
        } else {
          result.paths.push_back(line.substr(15, line.size() - 18));
        }
        after_header = true;
      } else {
        if (!after_header || line.empty() || line[0] != ' ') {
          result.faults.push_back("stray line: " + line);
        }
        after_header = false;
      }
    }
    if (after_header) result.faults.push_back("no summary after the last header");
    return result;
  }

  std::string base_;
  LinuxFileSystem files_;
  std::string root_;
  std::vector<std::string> mounts_;
};

TEST_F(RecursiveListingTest, PreorderWithSiblingsInByteOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> dirs;
    std::vector<std::string> files;
    std::vector<std::string> expected;
  } cases[] = {
      {"empty drive", {}, {"only.txt"}, {"C:\\"}},
      {"parents first",
       {"b", "a", "a/z", "a/y", "a/y/deep", "c"},
       {"a/file", "a/y/file", "zz"},
       {"C:\\", "C:\\a\\", "C:\\a\\y\\", "C:\\a\\y\\deep\\", "C:\\a\\z\\", "C:\\b\\", "C:\\c\\"}},
      {"bytes, not letters or locale",
       {"a", "B", "_x", ".hidden", ".hidden/in", "\xe9t\xe9", "a b", "a.b", "ab"},
       {".keep", "A"},
       {"C:\\", "C:\\.hidden\\", "C:\\.hidden\\in\\", "C:\\B\\", "C:\\_x\\", "C:\\a\\", "C:\\a b\\",
        "C:\\a.b\\", "C:\\ab\\", "C:\\\xe9t\xe9\\"}},
      {"long common beginnings",
       {"abcdefgh", "abcdefgh0", "abcdefg", "abcdefghZ", "abcdefgha", "abcdefghijklmnopq",
        "abcdefghijklmnop"},
       {},
       {"C:\\", "C:\\abcdefg\\", "C:\\abcdefgh\\", "C:\\abcdefgh0\\", "C:\\abcdefghZ\\",
        "C:\\abcdefgha\\", "C:\\abcdefghijklmnop\\", "C:\\abcdefghijklmnopq\\"}},
  };
  // tmpfs counts subdirectories in a directory's link count, ramfs is taken
  // as not doing so: both ways of finding the subdirectories are covered.
  for (const char* file_system : {"", "tmpfs", "ramfs"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " on " + (*file_system ? file_system : "/tmp"));
      TearDown();
      SetUp();
      if (*file_system && !mount_here(file_system, root_, file_system, 0)) {
        std::printf("%s not mounted (%s); needs root\n", file_system, std::strerror(errno));
        break;
      }
      check_listing(c.dirs, c.files, c.expected);
    }
  }
}

void RecursiveListingTest::check_listing(const std::vector<std::string>& dirs,
                                         const std::vector<std::string>& files,
                                         const std::vector<std::string>& expected) {
  make_dirs(dirs);
  for (const std::string& f : files) make_file(f);
  const Listing listing = list();
  EXPECT_TRUE(listing.ok);
  EXPECT_EQ(listing.faults, std::vector<std::string>{});
  EXPECT_EQ(listing.paths, expected);
}

TEST_F(RecursiveListingTest, SymbolicLinksAreNeitherListedNorEntered) {
  make_dirs({"real", "real/sub"});
  ASSERT_EQ(::mkdir((base_ + "/outside").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((base_ + "/outside/beyond").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("real", (root_ + "/link_in").c_str()), 0);
  ASSERT_EQ(::symlink((base_ + "/outside").c_str(), (root_ + "/link_out").c_str()), 0);
  ASSERT_EQ(::symlink("..", (root_ + "/real/up").c_str()), 0);
  const Listing listing = list();
  EXPECT_TRUE(listing.ok);
  EXPECT_EQ(listing.paths, (std::vector<std::string>{"C:\\", "C:\\real\\", "C:\\real\\sub\\"}));
}

TEST_F(RecursiveListingTest, BreakingNamesGetTheirAliasAndResolveBack) {
  const std::vector<std::string> names = {"new\nline",   "carriage\rreturn",
                                          "back\\slash", "eof\x1amark",
                                          "del\x7f",     "\n Directory of  C:\\x"};
  for (const std::string& name : names) {
    make_dirs({name});
    make_dirs({name + "/" + name});
  }
  const Listing listing = list();
  EXPECT_TRUE(listing.ok);
  EXPECT_EQ(listing.faults, std::vector<std::string>{});
  ASSERT_EQ(listing.paths.size(), 1 + 2 * names.size());
  std::vector<std::string> expected = {"C:\\"};
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  for (const std::string& name : sorted) {
    expected.push_back("C:\\" + dos_name(name) + "\\");
    expected.push_back("C:\\" + dos_name(name) + "\\" + dos_name(name) + "\\");
  }
  EXPECT_EQ(listing.paths, expected);

  // Every header names a real directory, component by component.
  for (const std::string& path : listing.paths) {
    std::string host = root_;
    size_t start = 3;
    while (start < path.size()) {
      const size_t slash = path.find('\\', start);
      const std::string component = path.substr(start, slash - start);
      start = slash + 1;
      DIR* dir = ::opendir(host.c_str());
      ASSERT_NE(dir, nullptr) << host;
      std::string found;
      while (dirent* e = ::readdir(dir)) {
        if (dos_name(e->d_name) == component) found = e->d_name;
      }
      ::closedir(dir);
      ASSERT_FALSE(found.empty()) << component << " in " << path;
      host += "/" + found;
    }
    struct stat st;
    EXPECT_TRUE(::lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << path;
  }
}

TEST_F(RecursiveListingTest, MountedFileSystemsAreNeitherListedNorEntered) {
  make_dirs({"before", "tmpfs", "bound", "zafter"});
  ASSERT_EQ(::mkdir((base_ + "/source").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((base_ + "/source/inner").c_str(), 0755), 0);
  if (!mount_here("tmpfs", root_ + "/tmpfs", "tmpfs", 0)) {
    GTEST_SKIP() << "mount refused (" << std::strerror(errno) << "); needs root";
  }
  ASSERT_EQ(::mkdir((root_ + "/tmpfs/inner").c_str(), 0755), 0);
  // A bind mount of the drive's own file system shares its device number.
  ASSERT_TRUE(mount_here((base_ + "/source").c_str(), root_ + "/bound", nullptr, MS_BIND));
  const Listing listing = list();
  EXPECT_TRUE(listing.ok);
  EXPECT_EQ(listing.paths, (std::vector<std::string>{"C:\\", "C:\\before\\", "C:\\zafter\\"}));
}

// Builds a comb `depth` levels deep: each level holds "a", the next level,
// and "b", an empty directory visited only after the whole deeper part.
std::vector<std::string> make_comb(const std::string& root, int depth) {
  std::vector<std::string> expected = {"C:\\"};
  std::vector<std::string> tails;
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  std::string path = "C:\\";
  for (int level = 0; level < depth; ++level) {
    ::mkdirat(fd, "a", 0755);
    ::mkdirat(fd, "b", 0755);
    tails.push_back(path + "b\\");
    const int next = ::openat(fd, "a", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    path += "a\\";
    expected.push_back(path);
  }
  ::close(fd);
  expected.insert(expected.end(), tails.rbegin(), tails.rend());
  return expected;
}

TEST_F(RecursiveListingTest, DeepTreeBeyondPathMaxWithFewDescriptors) {
  const std::vector<std::string> expected = make_comb(root_, 3000);
  ASSERT_GT(expected[3000].size(), static_cast<size_t>(PATH_MAX));
  // Room for a few dozen more descriptors only: a walk holding one per level
  // would find the deeper directories unreadable.
  const int probe = ::open("/dev/null", O_RDONLY);
  ::close(probe);
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(probe) + 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const Listing listing = list();
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_TRUE(listing.ok);
  EXPECT_EQ(listing.faults, std::vector<std::string>{});
  EXPECT_TRUE(listing.paths == expected) << listing.paths.size() << " headers";

  // Nothing is left open.
  const int after = ::open("/dev/null", O_RDONLY);
  ::close(after);
  EXPECT_EQ(after, probe);
}

TEST_F(RecursiveListingTest, WideDirectory) {
  std::mt19937 random(7);
  std::vector<std::string> names;
  const char letters[] = "aAbB0_. ~\xe9";
  for (int i = 0; i < 20000; ++i) {
    std::string name = "common_prefix_" + std::to_string(random() % 100);
    for (int n = static_cast<int>(random() % 4); n >= 0; --n) name += letters[random() % 10];
    name += std::to_string(i);
    names.push_back(name);
  }
  make_dirs(names);
  const std::string parent = names[0];
  make_dirs({parent + "/inside"});
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {"C:\\"};
  for (const std::string& name : names) {
    expected.push_back("C:\\" + name + "\\");
    if (name == parent) expected.push_back("C:\\" + name + "\\inside\\");
  }
  const Listing listing = list();
  EXPECT_TRUE(listing.ok);
  EXPECT_TRUE(listing.paths == expected) << listing.paths.size() << " headers";
}

// Lines of a text split at CR LF, for a readable difference.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The listing the walk must produce, found the plain way: one directory at a
// time, by path, its subdirectories (never links) sorted by their bytes.
void reference_listing(const std::string& host, const std::string& dos, std::string& out) {
  std::vector<std::string> subdirectories;
  DIR* dir = ::opendir(host.c_str());
  if (dir == nullptr) {
    out += " Directory of  " + dos + "*.*\r\n        Not readable\r\n";
    return;
  }
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    struct stat st;
    if (name != "." && name != ".." && ::lstat((host + "/" + name).c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
      subdirectories.push_back(name);
    }
  }
  ::closedir(dir);
  std::sort(subdirectories.begin(), subdirectories.end());
  const std::string count = std::to_string(subdirectories.size());
  out += " Directory of  " + dos + "*.*\r\n" + std::string(9 - count.size(), ' ') + count +
         " Dir(s)\r\n";
  for (const std::string& name : subdirectories) {
    bool breaks = false;
    for (unsigned char byte : name) breaks = breaks || breaks_dos_name(byte);
    reference_listing(host + "/" + name, dos + (breaks ? dos_name(name) : name) + "\\", out);
  }
}

// A tree of every shape the walk meets: bushy and random, a chain deeper
// than the walk keeps open, one wide directory, files, links and names that
// need an alias.
void make_mixed_tree(const std::string& root) {
  std::mt19937 random(11);
  std::vector<std::string> dirs = {root};
  const char* words[] = {"a",         "B",         "src", "Docs", "x y", "long_name_for_sorting",
                         "\xe9t\xe9", "new\nline", "a.b", "_",    "Zz"};
  for (int i = 0; i < 3000; ++i) {
    const std::string parent = dirs[random() % dirs.size()];
    const std::string path = parent + "/" + words[random() % 11] + std::to_string(i % 97);
    if (::mkdir(path.c_str(), 0755) == 0) dirs.push_back(path);
    switch (random() % 8) {
      case 0:
        ::close(::open((parent + "/file" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644));
        break;
      case 1:
        ::symlink(random() % 2 ? ".." : root.c_str(),
                  (parent + "/link" + std::to_string(i)).c_str());
        break;
    }
  }
  std::string chain = dirs[7];
  for (int depth = 0; depth < 45; ++depth) {
    chain += depth % 3 == 0 ? "/deep" : "/d" + std::to_string(depth);
    ::mkdir(chain.c_str(), 0755);
    ::mkdir((chain + "_side").c_str(), 0755);
  }
  for (int i = 0; i < 2500; ++i)
    ::mkdir((dirs[3] + "/w" + std::to_string(i * 7919 % 10007)).c_str(), 0755);
}

// Runs `body` with this thread (and the threads it starts) allowed on at most
// `processors` processors; 0 for all.
template <typename Body>
void on_processors(unsigned processors, Body body) {
  cpu_set_t saved, narrow;
  ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
  CPU_ZERO(&narrow);
  unsigned taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < processors; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &narrow);
      ++taken;
    }
  }
  if (processors > 0) {
    ASSERT_EQ(::sched_setaffinity(0, sizeof narrow, &narrow), 0);
  }
  body();
  ::sched_setaffinity(0, sizeof saved, &saved);
}

TEST_F(RecursiveListingTest, SameAsAPlainWalkOnAnyNumberOfProcessors) {
  // tmpfs and the host's file system are settled by link counts, ramfs is
  // read directory by directory.
  for (const char* file_system : {"", "tmpfs", "ramfs"}) {
    SCOPED_TRACE(*file_system ? file_system : "/tmp");
    TearDown();
    SetUp();
    if (*file_system) {
      if (::mount(file_system, root_.c_str(), file_system, 0, nullptr) != 0) {
        std::printf("%s not mounted (%s); needs root\n", file_system, std::strerror(errno));
        continue;
      }
      mounts_.push_back(root_);
    }
    make_mixed_tree(root_);
    std::string expected;
    reference_listing(root_, "C:\\", expected);
    ASSERT_GT(expected.size(), 100000u);
    for (unsigned processors : {1u, 2u, 0u}) {
      SCOPED_TRACE(processors == 0 ? "all processors" : std::to_string(processors) + " processors");
      on_processors(processors, [&] {
        const std::string text = listing_text();
        EXPECT_TRUE(text == expected);
        if (text != expected) {
          EXPECT_EQ(lines_of(text), lines_of(expected));
        }
      });
    }
  }
}

// Threads of this process, the calling one included.
std::vector<std::string> task_ids() {
  std::vector<std::string> ids;
  DIR* dir = ::opendir("/proc/self/task");
  while (dirent* e = dir ? ::readdir(dir) : nullptr) {
    if (e->d_name[0] != '.') ids.push_back(e->d_name);
  }
  if (dir) ::closedir(dir);
  return ids;
}

// Whether thread `id` blocks `signal`, from its status.
bool blocks_signal(const std::string& id, int signal) {
  FILE* status = std::fopen(("/proc/self/task/" + id + "/status").c_str(), "r");
  if (status == nullptr) return false;
  char line[256];
  unsigned long long mask = 0;
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, "SigBlk:", 7) == 0) mask = std::strtoull(line + 7, nullptr, 16);
  }
  std::fclose(status);
  return (mask >> (signal - 1)) & 1;
}

// A walk that writes into a pipe no one reads yet: it stops in its first
// write, after about a megabyte of headers, until the test reads or closes.
class StalledWalk {
 public:
  explicit StalledWalk(const std::string& root) {
    drive_ = Drive::open(files_, root);
    EXPECT_EQ(::pipe2(pipe_, O_CLOEXEC), 0);
    ::fcntl(pipe_[1], F_SETPIPE_SZ, 4096);
    walk_ = std::thread([this] {
      walker_ = static_cast<int>(::gettid());
      DosTree spares(files_, *drive_);
      ok_ = write_recursive_listing(files_, *drive_, spares, drive_->root_fd(), "C:\\", pipe_[1]);
      ::close(pipe_[1]);
    });
    const int size = ::fcntl(pipe_[0], F_GETPIPE_SZ);
    for (int waited = 0; waited < 30000; ++waited) {
      int queued = 0;
      ::ioctl(pipe_[0], FIONREAD, &queued);
      if (queued >= size) break;
      ::usleep(1000);
    }
  }
  std::string read_rest() {
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(pipe_[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
  }
  bool finish() {
    walk_.join();
    ::close(pipe_[0]);
    return ok_;
  }
  void close_reader() {
    ::close(pipe_[0]);
    pipe_[0] = -1;
  }
  bool join() {
    walk_.join();
    return ok_;
  }
  std::string walker() const { return std::to_string(walker_.load()); }

 private:
  LinuxFileSystem files_;
  std::optional<Drive> drive_;
  int pipe_[2] = {-1, -1};
  std::thread walk_;
  std::atomic<int> walker_{0};
  bool ok_ = false;
};

// Many small directories first, so that the walk stops in its first write
// long before it, or anything reading ahead of it, reaches the directories
// that then change.
void make_stalling_tree(const std::string& root) {
  for (int i = 100; i < 300; ++i) {
    const std::string p = root + "/p" + std::to_string(i);
    ::mkdir(p.c_str(), 0755);
    for (int j = 100; j < 225; ++j) ::mkdir((p + "/" + std::to_string(j)).c_str(), 0755);
  }
  for (const char* dir : {"qm", "qm/keep", "qm/gone", "qx", "qx/inside", "qy", "qz", "qz/inner"}) {
    ::mkdir((root + "/" + dir).c_str(), 0755);
  }
}

TEST_F(RecursiveListingTest, ChangesAheadOfTheWalkAreListedAsTheyAreWhenReached) {
  make_stalling_tree(root_);
  const size_t threads_before = task_ids().size();
  StalledWalk walk(root_);
  // The threads that read ahead leave every signal to the program's own.
  for (const std::string& id : task_ids()) {
    if (id == std::to_string(::gettid()) || id == walk.walker()) continue;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCHLD}) {
      EXPECT_TRUE(blocks_signal(id, signal)) << "thread " << id << ", signal " << signal;
    }
  }
  // The start directory was read first: a new directory in it is not
  // listed, a moved one not looked for, a link in place of one not
  // followed. Directories not read yet are listed as they are now.
  ASSERT_EQ(::mkdir((root_ + "/new").c_str(), 0755), 0);
  ASSERT_EQ(::rmdir((root_ + "/qm/gone").c_str()), 0);
  ASSERT_EQ(::mkdir((root_ + "/qm/late").c_str(), 0755), 0);
  ASSERT_EQ(::rename((root_ + "/qx").c_str(), (base_ + "/outside_x").c_str()), 0);
  ASSERT_EQ(::symlink((base_ + "/outside_x").c_str(), (root_ + "/qx").c_str()), 0);
  ASSERT_EQ(::rename((root_ + "/qy").c_str(), (base_ + "/outside_y").c_str()), 0);
  ASSERT_EQ(::rename((root_ + "/qz/inner").c_str(), (root_ + "/qz/renamed").c_str()), 0);
  const std::vector<std::string> lines = lines_of(walk.read_rest());
  EXPECT_TRUE(walk.finish());
  EXPECT_EQ(task_ids().size(), threads_before);

  ASSERT_EQ(lines.size(), 2u * (1 + 200 * 126 + 3 + 2));
  EXPECT_EQ(lines[0], " Directory of  C:\\*.*");
  EXPECT_EQ(lines[1], "      204 Dir(s)");
  EXPECT_EQ(lines[2], " Directory of  C:\\p100\\*.*");
  EXPECT_EQ(lines[3], "      125 Dir(s)");
  const std::vector<std::string> tail(lines.end() - 10, lines.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{" Directory of  C:\\qm\\*.*", "        2 Dir(s)",
                                      " Directory of  C:\\qm\\keep\\*.*", "        0 Dir(s)",
                                      " Directory of  C:\\qm\\late\\*.*", "        0 Dir(s)",
                                      " Directory of  C:\\qz\\*.*", "        1 Dir(s)",
                                      " Directory of  C:\\qz\\renamed\\*.*", "        0 Dir(s)"}));
}

TEST_F(RecursiveListingTest, OutputClosedMidWalkStopsEveryThread) {
  make_stalling_tree(root_);
  const size_t threads_before = task_ids().size();
  struct sigaction ignore = {}, saved;
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &saved);
  StalledWalk walk(root_);
  walk.close_reader();
  EXPECT_FALSE(walk.join());
  ::sigaction(SIGPIPE, &saved, nullptr);
  EXPECT_EQ(task_ids().size(), threads_before);
  // Nothing is left open either.
  const int probe = ::open("/dev/null", O_RDONLY);
  ::close(probe);
  const int again = ::open("/dev/null", O_RDONLY);
  ::close(again);
  EXPECT_EQ(again, probe);
}

TEST_F(RecursiveListingTest, FailedWriteReturnsFalse) {
  make_dirs({"a", "b"});
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);
  struct sigaction ignore = {}, saved;
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &saved);
  const Listing listing = list(pipe_fds[1]);
  ::sigaction(SIGPIPE, &saved, nullptr);
  ::close(pipe_fds[1]);
  EXPECT_FALSE(listing.ok);
}

TEST_F(RecursiveListingTest, UnreadableDirectoryIsListedButNotEntered) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  make_dirs({"locked", "locked/inner", "open"});
  ASSERT_EQ(::chmod((root_ + "/locked").c_str(), 0), 0);
  const Listing listing = list();
  ::chmod((root_ + "/locked").c_str(), 0755);
  EXPECT_TRUE(listing.ok);
  EXPECT_EQ(listing.paths, (std::vector<std::string>{"C:\\", "C:\\locked\\", "C:\\open\\"}));
}

}  // namespace
}  // namespace voidscan
