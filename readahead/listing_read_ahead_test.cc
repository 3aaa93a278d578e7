#include "readahead/listing_read_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "drive/directory_memory.h"
#include "drive/drive.h"
#include "host/host_file_system.h"
#include "host/processors.h"
#include "system/listing_text_test.h"
#include "system/recursive_listing.h"
#include "testsupport/temp_drive.h"
#include "testsupport/watched_readings.h"

namespace voidscan {
namespace {

// The host's file system, changing the drive right after a thread of the
// read-ahead has read one of the directories A0, A1, ... to its end, before
// the walk takes the reading: an even one gets a new subdirectory LATE, an
// odd one trades places with SPARE<n>.
class ChangingFileSystem : public WatchedReadings {
 public:
  explicit ChangingFileSystem(const TempDrive& drive) : WatchedReadings("A") {
    after_entries = [this, &drive](int dir_fd, const std::string& name) {
      const int number = std::stoi(name.substr(1));
      if (number % 2 == 0) {
        LinuxFileSystem::make_directory_at(dir_fd, "LATE", 0755);
      } else {
        const std::string spare = "SPARE" + std::to_string(number);
        LinuxFileSystem::rename_at(AT_FDCWD, drive.path(name).c_str(), AT_FDCWD,
                                   drive.path(spare).c_str(), RENAME_EXCHANGE);
      }
      ++changes_;
    };
  }
  int changes() const { return changes_; }

 private:
  std::atomic<int> changes_ = 0;
};

class ListingReadAheadTest : public ::testing::Test {
 protected:
  std::string listing(HostFileSystem& fs) {
    bool written = false;
    const std::string text = whole_listing(fs, drive_.dos().drive(), &written);
    EXPECT_TRUE(written);
    return text;
  }
  // The directories below the root, as `find` names them ("A0/B").
  std::set<std::string> found_by_find() {
    std::set<std::string> dirs;
    const std::string command = "find '" + drive_.root() + "' -mindepth 1 -type d -printf '%P\\n'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return dirs;
    char line[4096];
    while (::fgets(line, sizeof line, pipe) != nullptr) {
      std::string dir(line);
      if (!dir.empty() && dir.back() == '\n') dir.pop_back();
      dirs.insert(dir);
    }
    ::pclose(pipe);
    return dirs;
  }
  // The directories the listing heads, below the root, in `find`'s form.
  static std::set<std::string> headed(const std::string& text) {
    std::set<std::string> dirs;
    std::istringstream lines(text);
    const std::string head = " Directory of  C:\\";
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(head, 0) != 0) continue;
      std::string dir = line.substr(head.size());
      dir = dir.substr(0, dir.size() - std::string("*.*\r").size());
      if (dir.empty()) continue;
      dir.pop_back();  // the trailing backslash
      for (char& c : dir) c = c == '\\' ? '/' : c;
      dirs.insert(dir);
    }
    return dirs;
  }

  TempDrive drive_;
};

// Directories with subdirectories that change between their reading ahead
// and the walk's reaching them are listed as they are when the walk gets
// there, never as the reading found them: the walk goes on through the very
// directories the names lead to, the listing is the one a quiet drive
// gives, and it heads exactly the directories find sees.
TEST_F(ListingReadAheadTest, ADirectoryThatChangedAfterItsReadingIsListedAsItIsNow) {
  if (ListingReadAhead::workers_for(usable_processors()) == 0) {
    GTEST_SKIP() << "one processor: nothing is read ahead";
  }
  constexpr int kCount = 40;
  for (int i = 0; i < kCount; ++i) {
    const std::string a = "A" + std::to_string(i);
    drive_.mkdir(a + "/B");
    drive_.mkdir("SPARE" + std::to_string(i) + "/C/D");
  }
  for (int i = 0; i < kCount; ++i) {
    drive_.settle("A" + std::to_string(i));
    drive_.settle("SPARE" + std::to_string(i));
  }
  ChangingFileSystem changing(drive_);
  // On a loaded machine the walk may read everything itself before a thread
  // gets to a directory; it walks again until one has read ahead of it.
  std::string changed_run;
  for (int walk = 0; walk < 20 && changing.changes() == 0; ++walk) changed_run = listing(changing);
  if (changing.changes() == 0) GTEST_SKIP() << "the walk read every directory itself";
  LinuxFileSystem quiet;
  EXPECT_EQ(changed_run, listing(quiet)) << changing.changes() << " directories changed";
  EXPECT_EQ(headed(changed_run), found_by_find());
}

// The host's file system, with readings on the threads that read ahead
// taking uneven times, so that they finish in ever other orders; and, once
// for each directory named CHANGE<n>, a new subdirectory made in it while a
// thread reads it (after its look, before its entries).
class UnevenFileSystem : public WatchedReadings {
 public:
  UnevenFileSystem() : WatchedReadings("CHANGE") {
    before_entries = [this](int dir_fd, const std::string&) {
      LinuxFileSystem::make_directory_at(dir_fd, "MADE", 0755);
      ++changes_;
    };
  }
  long read_entries(int dir_fd, void* buffer, size_t size) override {
    if (std::this_thread::get_id() != walk_) {
      const unsigned step = turn_.fetch_add(1) * 2654435761u;
      if (step % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(step % 300));
    }
    return WatchedReadings::read_entries(dir_fd, buffer, size);
  }
  int changes() const { return changes_; }

 private:
  const std::thread::id walk_ = std::this_thread::get_id();
  std::atomic<unsigned> turn_ = 0;
  std::atomic<int> changes_ = 0;
};

// Whatever order the readings finish in, and though some directories change
// while they are read ahead, the listing is the one a quiet drive gives as
// it is at the end, and what the walk keeps of each directory is what the
// directory holds now, or nothing.
TEST_F(ListingReadAheadTest, ReadingsInAnyOrderAndChangesDuringThemListTheDriveAsItIs) {
  if (ListingReadAhead::workers_for(usable_processors()) == 0) {
    GTEST_SKIP() << "one processor: nothing is read ahead";
  }
  for (int i = 0; i < 30; ++i) {
    const std::string top = "T" + std::to_string(i * 7 % 30);
    for (int j = 0; j < 6; ++j) drive_.mkdir(top + "/S" + std::to_string(j) + "/L");
    drive_.mkdir(top + "/CHANGE" + std::to_string(i));
    drive_.write(top + "/file", "x");
  }
  std::vector<std::string> all = {""};
  for (const std::string& dir : found_by_find()) all.push_back(dir);
  for (const std::string& dir : all) drive_.settle(dir);
  for (int walk = 0; walk < 3; ++walk) {
    SCOPED_TRACE("walk " + std::to_string(walk));
    UnevenFileSystem uneven;
    std::optional<Drive> drive = Drive::open(uneven, drive_.root());
    ASSERT_TRUE(drive);
    bool written = false;
    std::shared_ptr<const DirectoryMemory> seen;
    const std::string text = whole_listing(uneven, *drive, &written, &seen);
    ASSERT_TRUE(written);
    LinuxFileSystem quiet;
    EXPECT_EQ(text, listing(quiet)) << uneven.changes() << " directories changed";
    EXPECT_EQ(headed(text), found_by_find());
    ASSERT_TRUE(seen);
    size_t kept = 0;
    for (const std::string& dir : found_by_find()) {
      struct stat st;
      ASSERT_EQ(::stat(drive_.path(dir).c_str(), &st), 0);
      std::set<std::string> recalled;
      const bool known = seen->recall(
          st.st_dev, st.st_ino, st.st_mtim, st.st_ctim,
          [&](std::string_view name, unsigned char, uint64_t) { recalled.emplace(name); });
      if (!known) continue;
      ++kept;
      std::set<std::string> held;
      const std::string command = "ls -A '" + drive_.path(dir) + "'";
      FILE* pipe = ::popen(command.c_str(), "r");
      char line[4096];
      while (pipe != nullptr && ::fgets(line, sizeof line, pipe) != nullptr) {
        std::string name(line);
        if (!name.empty() && name.back() == '\n') name.pop_back();
        held.insert(name);
      }
      if (pipe != nullptr) ::pclose(pipe);
      EXPECT_EQ(recalled, held) << dir;
    }
    // The settled directories, which nothing changed, are all kept.
    EXPECT_GE(kept, 30u * 13);
  }
}

// The host's file system, counting the entries read on threads other than
// the one that made it.
class CountingFileSystem : public LinuxFileSystem {
 public:
  long read_entries(int dir_fd, void* buffer, size_t size) override {
    if (std::this_thread::get_id() != owner_) ++reads_;
    return LinuxFileSystem::read_entries(dir_fd, buffer, size);
  }
  int reads() const { return reads_; }

 private:
  const std::thread::id owner_ = std::this_thread::get_id();
  std::atomic<int> reads_ = 0;
};

size_t open_descriptors() {
  size_t count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (dirent* e = dir ? ::readdir(dir) : nullptr) count += e->d_name[0] != '.';
  if (dir) ::closedir(dir);
  return count;
}

// A walk that stops early leaves readings it never took: stopping closes
// every descriptor they hold, readings under way included, whether the walk
// took some first or none.
TEST_F(ListingReadAheadTest, ReadingsNotTakenAreClosedWhenItStops) {
  if (ListingReadAhead::workers_for(usable_processors()) == 0) {
    GTEST_SKIP() << "one processor: nothing is read ahead";
  }
  for (int i = 0; i < 40; ++i) {
    for (int j = 0; j < 4; ++j)
      drive_.mkdir("D" + std::to_string(i) + "/E" + std::to_string(j) + "/F");
  }
  for (int takes : {0, 1, 3}) {
    SCOPED_TRACE(std::to_string(takes) + " taken");
    CountingFileSystem counting;
    std::optional<Drive> drive = Drive::open(counting, drive_.root());
    ASSERT_TRUE(drive);
    const DriveIdentity traits(counting, *drive);
    const size_t before = open_descriptors();
    const int root = open_directory_at(counting, drive->root_fd(), ".");
    ASSERT_GE(root, 0);
    std::vector<char> names;
    std::vector<Child> children;
    ASSERT_TRUE(read_subdirectories(counting, traits, root, names, children));
    sort_children(names, children, 0);
    {
      DirectoryMemory memory(drive->device());
      ListingReadAhead ahead(counting, *drive, traits, 2, &memory);
      ASSERT_TRUE(ahead.active());
      ahead.push(root, names, children, 0);
      for (int waited = 0; waited < 5000 && counting.reads() < 20; ++waited) ::usleep(200);
      for (int i = 0; i < takes; ++i) {
        const ListingReadAhead::Directory* read = nullptr;
        if (ahead.take(static_cast<size_t>(i), &read) == ListingReadAhead::Read::kSubdirectories) {
          // Entered and left at once, its own readings never taken.
          EXPECT_EQ(read->children.size(), 4u);
          const int fd = read->fd;
          ahead.pop();
          counting.close(fd);
        }
      }
    }
    counting.close(root);
    EXPECT_EQ(open_descriptors(), before);
  }
}

}  // namespace
}  // namespace voidscan
