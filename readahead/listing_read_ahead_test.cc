#include "readahead/listing_read_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "drive/dos_tree.h"
#include "host/host_file_system.h"
#include "host/processors.h"
#include "system/listing_text_test.h"
#include "system/recursive_listing.h"
#include "testsupport/temp_drive.h"

namespace voidscan {
namespace {

// The host's file system, changing the drive right after a thread of the
// read-ahead has read one of the directories A0, A1, ... to its end, before
// the walk takes the reading: an even one gets a new subdirectory LATE, an
// odd one trades places with SPARE<n>.
class ChangingFileSystem : public LinuxFileSystem {
 public:
  explicit ChangingFileSystem(const TempDrive& drive) : drive_(drive) {}

  int open_at(int dir_fd, const char* name, int flags, mode_t mode) override {
    const int fd = LinuxFileSystem::open_at(dir_fd, name, flags, mode);
    if (fd >= 0 && name[0] == 'A') {
      std::lock_guard<std::mutex> lock(mutex_);
      names_[fd] = name;
    }
    return fd;
  }
  int close(int fd) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      names_.erase(fd);
    }
    return LinuxFileSystem::close(fd);
  }
  long read_entries(int dir_fd, void* buffer, size_t size) override {
    const long got = LinuxFileSystem::read_entries(dir_fd, buffer, size);
    if (!reached_end(buffer, got) || std::this_thread::get_id() == walk_) return got;
    std::string name;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = names_.find(dir_fd);
      if (it == names_.end() || !changed_.insert(it->second).second) return got;
      name = it->second;
    }
    const int number = std::stoi(name.substr(1));
    if (number % 2 == 0) {
      LinuxFileSystem::make_directory_at(dir_fd, "LATE", 0755);
    } else {
      const std::string spare = "SPARE" + std::to_string(number);
      LinuxFileSystem::rename_at(AT_FDCWD, drive_.path(name).c_str(), AT_FDCWD,
                                 drive_.path(spare).c_str(), RENAME_EXCHANGE);
    }
    ++changes_;
    return got;
  }
  int changes() const { return changes_; }

 private:
  // A read that found nothing more, or, on a file system that marks the end
  // of a directory (ext4), one whose last record carries the end mark: the
  // reader asks for nothing more after either.
  static bool reached_end(const void* buffer, long got) {
    if (got == 0) return true;
    if (got < 0) return false;
    const char* records = static_cast<const char*>(buffer);
    long at = 0;
    for (;;) {
      uint16_t length;
      std::memcpy(&length, records + at + offsetof(dirent64, d_reclen), sizeof length);
      if (length == 0 || at + length >= got) break;
      at += length;
    }
    int64_t next;
    std::memcpy(&next, records + at + offsetof(dirent64, d_off), sizeof next);
    return next == INT64_MAX;
  }

  const TempDrive& drive_;
  const std::thread::id walk_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::map<int, std::string> names_;
  std::set<std::string> changed_;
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

// Directories that change between their reading ahead and the walk's
// reaching them are listed as they are when the walk gets there, never as
// the reading found them: the listing is the one a quiet drive gives, and
// it heads exactly the directories find sees.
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

}  // namespace
}  // namespace voidscan
