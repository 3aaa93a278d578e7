// Interactive mode with the answers coming from a file instead of the
// keyboard.
#include <gtest/gtest.h>

#include "testsupport/run_helpers.h"

namespace voidscan::testing {
namespace {

TEST(InteractiveInputTest, AnswersFromAFileRemoveWhatWasAnsweredYes) {
  TempDrive drive;
  drive.make_dirs({"a", "b", "c"});
  // a: Y then a key for the wait; b: N; c: refused "x", then y, then the
  // input runs out at the key wait: a normal, silent end.
  const ProgramResult result = run_voidscan(drive, "/I", std::string("Y\r \rN\rx\ry\r"));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(drive.exists("a"));
  EXPECT_TRUE(drive.exists("b"));
  EXPECT_FALSE(drive.exists("c"));
  EXPECT_TRUE(drive.exists("work.tmp"));  // the run never reached its clean-up
  EXPECT_EQ(result.output.find("Finished!"), std::string::npos);
  EXPECT_NE(result.output.find("C:\\A has been deleted!  Press any key to continue\r\n"),
            std::string::npos);
}

TEST(InteractiveInputTest, AnswersRunningOutAtThePromptIsInputPastEnd) {
  TempDrive drive;
  drive.make_dirs({"a"});
  const ProgramResult result = run_voidscan(drive, "/I", std::string("maybe"));
  EXPECT_EQ(result.exit_code, 62);  // "Input past end of file"
  EXPECT_TRUE(drive.exists("a"));
  EXPECT_NE(result.output.find("Input past end of file in module VOIDSCAN at address "),
            std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("Hit any key"), std::string::npos);
}

// Answers whose lines end in LF (yes(1)) or CR LF (a file written on DOS) are
// taken line by line: every empty directory goes and the run finishes.
TEST(InteractiveInputTest, AnswersEndingInLfOrCrLfRemoveEveryEmptyDirectory) {
  for (const char* line_end : {"\n", "\r\n"}) {
    TempDrive drive;
    drive.make_tree(300);
    const std::vector<std::string> empty = drive.empty_directories();
    ASSERT_GT(empty.size(), 20u);
    // "y" for the question and "y" for the key wait after each removal.
    std::string answers;
    for (size_t i = 0; i < 3 * empty.size() + 10; ++i) answers += std::string("y") + line_end;
    const ProgramResult result = run_voidscan(drive, "/I", answers);
    EXPECT_EQ(result.exit_code, 0) << int(line_end[0]);
    EXPECT_NE(result.output.find("Finished!"), std::string::npos) << int(line_end[0]);
    for (const std::string& dir : empty) EXPECT_FALSE(drive.exists(dir)) << dir;
  }
}

TEST(InteractiveInputTest, ANulByteInTheAnswersIsNoBreak) {
  TempDrive drive;
  drive.make_dirs({"a", "b"});
  // NUL bytes inside and before answers change nothing; CR LF is one line
  // end, the wait after "y" takes the NUL that follows it.
  const ProgramResult result = run_voidscan(drive, "/I", std::string("\0y\0\r\n\0n\r", 9));
  EXPECT_EQ(result.output.find("*Break*"), std::string::npos) << result.output;
  EXPECT_FALSE(drive.exists("a"));
  EXPECT_TRUE(drive.exists("b"));
  EXPECT_NE(result.output.find("C:\\A has been deleted!"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace voidscan::testing
