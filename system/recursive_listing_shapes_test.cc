#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos_names.h"
#include "drive/directory_memory.h"
#include "drive/drive.h"
#include "host/processors.h"
#include "readahead/listing_read_ahead.h"
#include "system/listing_text_test.h"
#include "system/recursive_listing.h"
#include "system/recursive_listing_test.h"
#include "testsupport/temp_drive.h"

namespace voidscan {
namespace {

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
    reference_listing(host + "/" + name,
                      dos + (is_own_dos_name(name) ? name : dos_name(name)) + "\\", out);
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

// Every directory read, by the walk or ahead of it, is in the memory once
// the listing is done, as it holds it: the readings are handed to the
// memory in groups, and the last group, smaller than the others, counts as
// much. More directories than a group, and not a multiple of one.
TEST_F(RecursiveListingTest, EverySettledDirectoryIsKeptOnAnyNumberOfProcessors) {
  std::vector<std::string> dirs = {""};
  for (int i = 0; i < 7; ++i) {
    const std::string top = "G" + std::to_string(i);
    ::mkdir((root_ + "/" + top).c_str(), 0755);
    dirs.push_back(top);
    for (int j = 0; j < 23; ++j) {
      const std::string sub = top + "/s" + std::to_string(j);
      ::mkdir((root_ + "/" + sub).c_str(), 0755);
      dirs.push_back(sub);
      if (j % 5 == i % 5) make_file(sub + "/f");
    }
  }
  // Stamped before the tick the walk reads them in, so that they may be kept.
  for (const std::string& dir : dirs) TempDrive::settle_stamps(root_ + "/" + dir);
  for (unsigned processors : {1u, 2u, 0u}) {
    SCOPED_TRACE(processors == 0 ? "all processors" : std::to_string(processors) + " processors");
    on_processors(processors, [&] {
      const std::shared_ptr<const DirectoryMemory> seen = kept_by_listing(files_, root_);
      ASSERT_TRUE(seen);
      for (const std::string& dir : dirs) {
        SCOPED_TRACE("directory '" + dir + "'");
        bool known = false;
        std::vector<std::string> kept, held;
        ASSERT_TRUE(kept_and_held(*seen, root_ + "/" + dir, known, kept, held));
        EXPECT_TRUE(known);
        EXPECT_EQ(kept, held);
      }
    });
  }
}

// The host's file system as a cold cache or a slow device shows it: every
// read of a directory's entries waits before it is served. It notes the
// threads that read.
class WaitingFileSystem : public LinuxFileSystem {
 public:
  long read_entries(int dir_fd, void* buffer, size_t size) override {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      readers_.insert(std::this_thread::get_id());
    }
    return LinuxFileSystem::read_entries(dir_fd, buffer, size);
  }
  size_t readers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return readers_.size();
  }

 private:
  std::mutex mutex_;
  std::set<std::thread::id> readers_;
};

// Readings that wait spread over more threads, which look further ahead and
// hold more descriptors: the listing is the same as a plain walk's.
TEST_F(RecursiveListingTest, SameAsAPlainWalkWhenReadingsWait) {
  for (int i = 0; i < 60; ++i) {
    const std::string top = root_ + "/t" + std::to_string(i);
    ::mkdir(top.c_str(), 0755);
    for (int j = 0; j < 30; ++j) {
      const std::string sub = top + "/s" + std::to_string(j * 7 % 30);
      ::mkdir(sub.c_str(), 0755);
      if (j % 3 == 0) ::mkdir((sub + "/leaf").c_str(), 0755);
    }
  }
  std::string expected;
  reference_listing(root_, "C:\\", expected);
  WaitingFileSystem waiting;
  std::optional<Drive> drive = Drive::open(waiting, root_);
  ASSERT_TRUE(drive);
  bool written = false;
  const std::string text = whole_listing(waiting, *drive, &written);
  EXPECT_TRUE(written);
  EXPECT_TRUE(text == expected);
  if (text != expected) {
    EXPECT_EQ(lines_of(text), lines_of(expected));
  }
  const unsigned processors = usable_processors();
  const unsigned more = ListingReadAhead::waiting_workers_for(processors);
  if (more == 0) {
    std::printf("no threads beside the usual ones on %u processors\n", processors);
  } else {
    // The walk's own thread, the usual ones and at least one more.
    EXPECT_GT(waiting.readers(), 1 + ListingReadAhead::workers_for(processors));
  }
}

}  // namespace
}  // namespace voidscan
