#include "console/run_progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "host/progress_line.h"

namespace voidscan {
namespace {

// A progress line drawn into a pipe, read back as the terminal would get it.
class RunProgressTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe2(pipe_, O_NONBLOCK | O_CLOEXEC), 0); }
  void TearDown() override {
    close(pipe_[0]);
    close(pipe_[1]);
  }
  std::string drawn() {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(pipe_[0], buf, sizeof buf)) > 0;) out.append(buf, n);
    return out;
  }
  int pipe_[2] = {-1, -1};
};

TEST_F(RunProgressTest, TextNamesThePassWhatIsDoneAndTheFindings) {
  RunProgress progress;  // drawn nowhere: it only counts
  progress.start_pass(1);
  EXPECT_EQ(progress.text(), "voidscan: pass 1: listing the drive");
  progress.directory_done();
  EXPECT_EQ(progress.text(), "voidscan: pass 1: 1 directory");
  progress.directory_done();
  progress.directory_done();
  EXPECT_EQ(progress.text(), "voidscan: pass 1: 3 directories");
  // Pass 2 tests what pass 1 found.
  progress.start_pass(2);
  EXPECT_EQ(progress.text(), "voidscan: pass 2: 0 of 3 directories, 0 empty");
  progress.directory_done();
  progress.finding();
  EXPECT_EQ(progress.text(), "voidscan: pass 2: 1 of 3 directories, 1 empty");
}

TEST_F(RunProgressTest, DrawsAtABoundedRateAndErasesAtTheEnd) {
  ProgressLine line(pipe_[1]);
  RunProgress progress;
  progress.set_line(&line);
  progress.start_pass(1);
  // A new pass is drawn at once, over the line's start, the rest of the row
  // cleared; the many steps that follow within the interval draw nothing.
  EXPECT_EQ(drawn(), "\r\x1b[Kvoidscan: pass 1: listing the drive");
  timespec from{}, to{};
  clock_gettime(CLOCK_MONOTONIC, &from);
  for (int i = 0; i < 1000; ++i) progress.directory_done();
  const std::string steps = drawn();
  clock_gettime(CLOCK_MONOTONIC, &to);
  const long elapsed = (to.tv_sec - from.tv_sec) * 1000000000L + (to.tv_nsec - from.tv_nsec);
  // (A machine so slow that the steps outlast the interval draws them once.)
  if (elapsed < ProgressLine::kIntervalNs) {
    EXPECT_EQ(steps, "");
  }
  progress.stop();
  EXPECT_EQ(drawn(), "\r\x1b[K");
  // Stopped for good: nothing more is drawn, and nothing to erase.
  progress.start_pass(2);
  progress.directory_done();
  line.erase();
  EXPECT_EQ(drawn(), "");
}

TEST_F(RunProgressTest, AStoppedLineDrawsNothingMore) {
  ProgressLine line(pipe_[1]);
  RunProgress progress;
  progress.set_line(&line);
  line.stop();  // the screen took over the terminal before the passes
  progress.start_pass(1);
  progress.directory_done();
  EXPECT_EQ(drawn(), "");
}

}  // namespace
}  // namespace voidscan
