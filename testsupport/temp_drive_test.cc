#include "testsupport/temp_drive.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/run_helpers.h"

namespace voidscan::testing {
namespace {

// The failures a call records, held back from the running test.
std::vector<::testing::TestPartResult> failures_of(const std::function<void()>& call) {
  ::testing::TestPartResultArray recorded;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &recorded);
    call();
  }
  std::vector<::testing::TestPartResult> failures;
  for (int i = 0; i < recorded.size(); ++i) failures.push_back(recorded.GetTestPartResult(i));
  return failures;
}

// A generated tree has the directories asked for, and its empty ones are
// the ones find sees.
TEST(TempDriveTest, GeneratedTreeHasTheDirectoriesAskedFor) {
  TempDrive drive;
  const std::vector<::testing::TestPartResult> failures =
      failures_of([&] { drive.make_tree(200); });
  EXPECT_TRUE(failures.empty()) << failures.front().message();
  EXPECT_EQ(drive.directories().size(), 200u);
  std::vector<std::string> empty;
  for (const std::string& dir : drive.empty_directories()) empty.push_back(dos_path_of(dir));
  std::sort(empty.begin(), empty.end());
  EXPECT_FALSE(empty.empty());
  EXPECT_EQ(empty, find_empty_dos_paths(drive));
}

// A generator that cannot build the tree fails the test, fatally, and says
// what the generator said: no test goes on with a drive left empty.
TEST(TempDriveTest, GeneratorThatFailsFailsTheTestWithItsOutput) {
  TempDrive drive;
  // A file where the drive's directory should be: the generator cannot
  // create a directory in it.
  ASSERT_EQ(::rmdir(drive.path().c_str()), 0);
  std::ofstream(drive.path()) << "not a directory";
  const std::vector<::testing::TestPartResult> failures = failures_of([&] { drive.make_tree(50); });
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(failures[0].fatally_failed());
  const std::string message = failures[0].message();
  EXPECT_NE(message.find("tree generator failed"), std::string::npos) << message;
  EXPECT_NE(message.find("Error"), std::string::npos) << message;
  EXPECT_NE(message.find(drive.path()), std::string::npos) << message;
}

}  // namespace
}  // namespace voidscan::testing
