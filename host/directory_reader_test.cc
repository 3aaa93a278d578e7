#include "host/directory_reader.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "drive/dos_lookup.h"
#include "host/file_system_traits.h"
#include "host/host_file_system.h"
#include "testsupport/hooked_file_system.h"
#include "testsupport/temp_drive.h"

namespace voidscan {
namespace {

// The host's file system handing out directory records a few at a time,
// and interrupted before every other read, as a slow or remote file system
// may be: the reader must put the records together all the same.
class DribblingFileSystem : public LinuxFileSystem {
 public:
  explicit DribblingFileSystem(size_t most) : most_(most) {}
  long read_entries(int dir_fd, void* buffer, size_t size) override {
    ++reads_;
    if (reads_ % 2 == 1) {
      errno = EINTR;
      return -1;
    }
    return LinuxFileSystem::read_entries(dir_fd, buffer, std::min(size, most_));
  }
  int reads() const { return reads_; }

 private:
  const size_t most_;
  int reads_ = 0;
};

struct Seen {
  unsigned char type;
  uint64_t inode;
};

std::map<std::string, Seen> read_all(HostFileSystem& fs, int fd, bool ends_marked = false) {
  std::map<std::string, Seen> seen;
  EXPECT_TRUE(for_each_entry(
      fs, fd,
      [&](std::string_view name, unsigned char type, uint64_t inode) {
        EXPECT_TRUE(seen.emplace(std::string(name), Seen{type, inode}).second) << name;
        EXPECT_EQ(name.data()[name.size()], '\0');
        return true;
      },
      {.at_start = true, .ends_marked = ends_marked}));
  return seen;
}

class DirectoryReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 300; ++i) {
      const std::string name = "entry-with-a-long-name-" + std::to_string(i);
      if (i % 3 == 0) {
        drive_.mkdir(name);
      } else if (i % 3 == 1) {
        drive_.write(name);
      } else {
        drive_.link("nowhere", name);
      }
    }
    drive_.write(".hidden");
  }
  int open_root() { return ::open(drive_.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

  TempDrive drive_;
};

// Every entry but "." and ".." is seen once, with the type and inode lstat
// gives it, however few records each read of the host hands out, and
// whether or not a read that reached the end is taken at its mark.
TEST_F(DirectoryReaderTest, EveryEntryOnceWithItsTypeAndInode) {
  for (size_t most : {size_t{64 * 1024}, size_t{1024}, size_t{100}})
    for (bool ends_marked : {false, true}) {
      SCOPED_TRACE(testing::Message() << most << (ends_marked ? " ends marked" : ""));
      DribblingFileSystem fs(most);
      const int fd = open_root();
      const std::map<std::string, Seen> seen = read_all(fs, fd, ends_marked);
      ::close(fd);
      EXPECT_EQ(seen.size(), 301u);
      if (most == 100) {
        EXPECT_GT(fs.reads(), 100);
      }
      for (const auto& [name, entry] : seen) {
        struct stat st;
        ASSERT_EQ(::lstat(drive_.path(name).c_str(), &st), 0) << name;
        EXPECT_EQ(entry.inode, st.st_ino) << name;
        const unsigned char type = S_ISDIR(st.st_mode)   ? DT_DIR
                                   : S_ISREG(st.st_mode) ? DT_REG
                                   : S_ISLNK(st.st_mode) ? DT_LNK
                                                         : DT_UNKNOWN;
        if (entry.type != DT_UNKNOWN) {
          EXPECT_EQ(entry.type, type) << name;
        }
      }
    }
}

// A descriptor read before is read again from its start; a visit that
// returns false ends the walk; `read_more` false ends it between reads.
TEST_F(DirectoryReaderTest, RestartsAndStops) {
  DribblingFileSystem fs(1024);
  const int fd = open_root();
  read_all(fs, fd);
  size_t count = 0;
  EXPECT_TRUE(for_each_entry(fs, fd, [&](std::string_view, unsigned char, uint64_t) {
    ++count;
    return true;
  }));
  EXPECT_EQ(count, 301u);
  count = 0;
  EXPECT_TRUE(for_each_entry(
      fs, fd, [&](std::string_view, unsigned char, uint64_t) { return ++count < 5; }));
  EXPECT_EQ(count, 5u);
  count = 0;
  const std::function<bool()> no_more = [] { return false; };
  EXPECT_TRUE(for_each_entry(fs, fd,
                             [&](std::string_view, unsigned char, uint64_t) {
                               ++count;
                               return true;
                             },
                             {.read_more = &no_more}));
  EXPECT_GT(count, 0u);
  EXPECT_LT(count, 301u);
  ::close(fd);
}

// Where the drive's file system marks the end of a directory, a directory
// read in one go takes one read of the host, and one wider than the reader's
// buffer is still read to its last entry; elsewhere the end is the read that
// finds nothing more.
TEST_F(DirectoryReaderTest, AReadThatReachesTheEndEndsTheWalk) {
  const int root = open_root();
  const bool marked = file_system_traits(root).reads_mark_their_end;
  ::close(root);
  if (!marked) GTEST_SKIP() << "the temporary drive's file system does not mark a read's end";
  // Over 64 KiB of records: several reads, each but the last stopped by a
  // full buffer.
  drive_.mkdir("wide");
  const std::string padding(150, 'w');
  for (int i = 0; i < 600; ++i) drive_.write("wide/" + padding + std::to_string(i));
  for (const char* dir : {"", "wide"}) {
    SCOPED_TRACE(dir);
    int reads[2] = {0, 0};
    for (bool ends_marked : {false, true}) {
      HookedFileSystem fs;
      fs.before = [&](const HookedFileSystem::Call& call) {
        if (call.call == "read_entries") ++reads[ends_marked];
      };
      const int fd = ::open(drive_.path(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      EXPECT_EQ(read_all(fs, fd, ends_marked).size(), *dir == '\0' ? 302u : 600u);
      ::close(fd);
    }
    EXPECT_EQ(reads[true] + 1, reads[false]);
    EXPECT_EQ(reads[true], *dir == '\0' ? 1 : 2);
  }
}

// A signal that arrives while the host fills a read cuts the read short;
// such a read is not the end of the directory, whether or not the file
// system marks ends. Signals come from a timer of this thread's own, every
// few microseconds, with a handler that does nothing; both go at the end.
TEST_F(DirectoryReaderTest, AReadCutShortByASignalIsNotTheEnd) {
  drive_.mkdir("many");
  const std::string padding(40, 'p');
  for (int i = 0; i < 800; ++i) drive_.write("many/" + padding + std::to_string(i));
  // The handler and the timer are undone however the test ends.
  struct Interrupting {
    struct sigaction before {};
    timer_t timer{};
    bool armed = false;
    ~Interrupting() {
      if (armed) ::timer_delete(timer);
      ::sigaction(SIGUSR2, &before, nullptr);
    }
  } signals;
  struct sigaction quiet {};
  quiet.sa_handler = [](int) {};
  quiet.sa_flags = SA_RESTART;
  sigemptyset(&quiet.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR2, &quiet, &signals.before), 0);
  sigevent to_this_thread{};
  to_this_thread.sigev_notify = SIGEV_THREAD_ID;
  to_this_thread.sigev_signo = SIGUSR2;
  to_this_thread._sigev_un._tid = ::gettid();
  ASSERT_EQ(::timer_create(CLOCK_MONOTONIC, &to_this_thread, &signals.timer), 0);
  signals.armed = true;
  const itimerspec often{{0, 50000}, {0, 50000}};
  ASSERT_EQ(::timer_settime(signals.timer, 0, &often, nullptr), 0);
  int cut_short = 0;
  for (int round = 0; round < 300; ++round) {
    for (bool ends_marked : {false, true}) {
      HookedFileSystem fs;
      int reads = 0;
      fs.before = [&](const HookedFileSystem::Call& call) {
        if (call.call == "read_entries") ++reads;
      };
      const int fd = ::open(drive_.path("many").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_EQ(read_all(fs, fd, ends_marked).size(), 800u) << round;
      ::close(fd);
      // Whole, the directory fits one read: more are cut short.
      if (reads > (ends_marked ? 1 : 2)) ++cut_short;
    }
  }
  if (cut_short == 0) GTEST_SKIP() << "no read was cut short by the timer's signals";
}

// The DOS look-up scans through the same reader: a byte-equal name wins,
// else the first match in byte order; nothing answers for a name not there.
TEST_F(DirectoryReaderTest, DosLookUpThroughTheReader) {
  drive_.write("Mixed");
  drive_.write("MIXED");
  DribblingFileSystem fs(256);
  const int fd = open_root();
  EXPECT_EQ(lookup_entry(fs, fd, "MIXED"), std::optional<std::string>("MIXED"));
  EXPECT_EQ(lookup_entry(fs, fd, "mixed"), std::optional<std::string>("MIXED"));
  EXPECT_EQ(lookup_entry(fs, fd, "absent"), std::nullopt);
  ::close(fd);
}

}  // namespace
}  // namespace voidscan
