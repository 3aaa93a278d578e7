#include "readahead/directory_prefetch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos_path.h"
#include "host/host_file_system.h"
#include "testsupport/temp_drive.h"

namespace voidscan {
namespace {

// The names `tree` shows for the candidate `candidate` ("C:\A\B\"), sorted.
std::vector<std::string> entries_of(DosTree& tree, const std::string& candidate) {
  const std::optional<DosPath> path = parse_dos_path(candidate + "*.*", {});
  if (!path) return {"(no path)"};
  const int fd = tree.open_directory(path->directory);
  if (fd < 0) return {"(not reached)"};
  std::vector<std::string> names;
  tree.read_entries(fd, [&](std::string_view name, unsigned char) {
    names.emplace_back(name);
    return true;
  });
  std::sort(names.begin(), names.end());
  return names;
}

// Waits until `count` lines are read ahead; false after a few seconds.
bool wait_for_ready(DirectoryPrefetch& prefetch, size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (prefetch.ready_count() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class DirectoryPrefetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"A/B", "A/C", "D"}) drive_.mkdir(dir);
    drive_.write("A/B/one");
    drive_.write("D/two");
    for (const char* dir : {"A", "A/B", "A/C", "D"}) drive_.settle(dir);
  }

  void write_list(const std::string& text) { drive_.write("work.tmp", text); }

  TempDrive drive_;
  DosTree served_{drive_.files(), drive_.dos().drive()};
};

// Whatever the thread has read ahead, the pass sees the drive as it is when
// it reaches each line, also when it changed in between.
TEST_F(DirectoryPrefetchTest, ThePassSeesEachDirectoryAsItIsWhenItGetsThere) {
  write_list("C:\\A\\\r\nC:\\A\\B\\\r\nC:\\A\\C\\\r\nC:\\D\\\r\n");
  DirectoryPrefetch prefetch(drive_.files(), "\\work.tmp", served_);
  if (!prefetch.running()) GTEST_SKIP() << "no second processor: nothing is read ahead";
  ASSERT_TRUE(wait_for_ready(prefetch, 4));

  // Changed after they were read ahead.
  drive_.write("A/B/new");
  std::filesystem::remove_all(drive_.path("A/C"));
  ASSERT_EQ(::unlink(drive_.path("D/two").c_str()), 0);

  EXPECT_TRUE(prefetch.reached(0, "C:\\A\\"));
  EXPECT_EQ(entries_of(served_, "C:\\A\\"), (std::vector<std::string>{"B"}));
  EXPECT_TRUE(prefetch.reached(1, "C:\\A\\B\\"));
  EXPECT_EQ(entries_of(served_, "C:\\A\\B\\"), (std::vector<std::string>{"new", "one"}));
  EXPECT_TRUE(prefetch.reached(2, "C:\\A\\C\\"));
  EXPECT_EQ(entries_of(served_, "C:\\A\\C\\"), std::vector<std::string>{"(not reached)"});
  EXPECT_TRUE(prefetch.reached(3, "C:\\D\\"));
  EXPECT_EQ(entries_of(served_, "C:\\D\\"), std::vector<std::string>{});
}

// Lines are counted by the rules the pass reads them with, and a directory
// read ahead for another line than the one reached is not offered.
TEST_F(DirectoryPrefetchTest, ADirectoryReadForAnotherLineIsNotOffered) {
  // A line end within a line (LF CR is no line end), and NULs left out.
  write_list(std::string("C:\\A\\\n\rX\r\nC:\\A\\B\0\\\r\nC:\\D\\\r\n", 26));
  DirectoryPrefetch prefetch(drive_.files(), "\\work.tmp", served_);
  if (!prefetch.running()) GTEST_SKIP() << "no second processor: nothing is read ahead";
  ASSERT_TRUE(wait_for_ready(prefetch, 3));
  EXPECT_TRUE(prefetch.reached(0, "C:\\A\\\n\rX"));
  EXPECT_TRUE(prefetch.reached(1, "C:\\A\\B\\"));
  EXPECT_EQ(entries_of(served_, "C:\\A\\B\\"), (std::vector<std::string>{"one"}));
  // The pass read another line than the thread did: nothing to take, the
  // answer is the same.
  EXPECT_FALSE(prefetch.reached(2, "C:\\A\\C\\"));
  EXPECT_EQ(entries_of(served_, "C:\\A\\C\\"), std::vector<std::string>{});
}

TEST_F(DirectoryPrefetchTest, StopsCleanlyWhereverThePassEnds) {
  std::string list;
  for (int i = 0; i < 500; ++i) list += "C:\\A\\B\\\r\nC:\\D\\\r\n";
  write_list(list);
  {
    DirectoryPrefetch prefetch(drive_.files(), "\\work.tmp", served_);
    prefetch.reached(0, "C:\\A\\B\\");
  }  // the thread may be waiting, or reading: it is stopped either way
  {
    DirectoryPrefetch missing(drive_.files(), "\\nothing.tmp", served_);
    EXPECT_FALSE(missing.running());
    missing.reached(0, "C:\\A\\");
  }
  EXPECT_EQ(entries_of(served_, "C:\\D\\"), std::vector<std::string>{"two"});
}

}  // namespace
}  // namespace voidscan
