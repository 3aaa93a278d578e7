#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "drive/directory_memory.h"
#include "drive/dos_tree.h"
#include "drive/drive.h"
#include "host/host_file_system.h"
#include "system/listing_text_test.h"
#include "system/recursive_listing.h"
#include "system/recursive_listing_test.h"
#include "testsupport/temp_drive.h"

namespace voidscan {
namespace {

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

// The walk keeps what it read for what follows: every directory it read,
// as it holds it. A leaf it lists from one look at its entry is kept only
// where a thread reading ahead got to it first, and then as it holds it too.
TEST_F(RecursiveListingTest, WhatTheWalkReadIsKeptAsTheDirectoriesHoldIt) {
  std::vector<std::string> dirs = {"A", "A/leaf", "A/sub", "A/sub/deep", "C"};
  for (int i = 0; i < 40; ++i) dirs.push_back("A/sub/deep/x" + std::to_string(i));
  make_dirs(dirs);
  make_file("A/file");
  make_file("A/sub/deep/x3/f");
  // Stamped before the tick the walk reads them in, so that they may be kept.
  make_file("settled");
  TempDrive::settle_stamps(root_ + "/settled");
  const std::shared_ptr<const DirectoryMemory> seen = kept_by_listing(files_, root_);
  ASSERT_TRUE(seen);
  dirs.push_back("");
  for (const std::string& dir : dirs) {
    SCOPED_TRACE(dir);
    const std::string host = root_ + "/" + dir;
    struct stat st;
    ASSERT_EQ(::stat(host.c_str(), &st), 0);
    bool known = false;
    std::vector<std::string> kept, held;
    ASSERT_TRUE(kept_and_held(*seen, host, known, kept, held));
    if (st.st_nlink > 2) {
      EXPECT_TRUE(known);
    }
    if (known) {
      EXPECT_EQ(kept, held);
    }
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

}  // namespace
}  // namespace voidscan
