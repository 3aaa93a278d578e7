// Races between the two passes and before a removal, run in-process so the
// tree can be changed at exactly those moments.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <functional>

#include "console/keyboard.h"
#include "console/screen.h"
#include "console/termination.h"
#include "modes/run_state.h"
#include "platform/drive.h"
#include "platform/host_file_system.h"
#include "platform/key_source.h"
#include "survey/pass1.h"
#include "survey/pass2.h"
#include "tests/capturing_sink.h"
#include "tests/temp_drive.h"

namespace voidscan::testing {
namespace {

// Keys for the Interactive prompt; runs `before_first_key` when the program
// first asks for one.
class ScriptedKeys : public KeySource {
 public:
  // Turns each character into one key press with a zero second field, in the order given.
  explicit ScriptedKeys(std::string keys) {
    for (char c : keys) keys_.push_back(PcKey{static_cast<uint8_t>(c), 0});
  }
  std::function<void()> before_first_key;

  // A scripted key is ready at once, so polling and waiting take the same path and neither blocks.
  std::optional<PcKey> poll() override { return next(); }
  std::optional<PcKey> wait() override { return next(); }
  void discard() override {}
  bool redirected() const override { return false; }
  bool at_end() const override { return keys_.empty(); }

 private:
  std::optional<PcKey> next() {
    if (before_first_key) {
      // The hook is moved out and cleared before it is called, so it runs once even if it asks for
      // a key itself. The explicit nullptr is needed because a moved-from std::function has no
      // specified content.
      auto hook = std::move(before_first_key);
      before_first_key = nullptr;
      hook();
    }
    // front() and pop_front() need a key in the queue, so a script that is too short ends the run
    // here.
    if (keys_.empty()) end_run();
    PcKey key = keys_.front();
    keys_.pop_front();
    return key;
  }
  std::deque<PcKey> keys_;
};

class RaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The drive is a subdirectory, with "outside" as its sibling, so a test can tell what happens
    // beyond the drive's root on the same file system.
    drive_.make_dirs({"drive", "outside"});
    state_.dos.drive.set_drive(std::move(*Drive::open(files_, drive_.host("drive"))));
    state_.console.screen.set_redirected_output(&sink_);
    state_.root = "\\";
  }
  // A run that ended by RunEnd can leave channels open.
  void TearDown() override { state_.dos.channels.close_all(); }
  std::string in_drive(const std::string& rel) const { return drive_.host("drive/" + rel); }
  std::string outside(const std::string& rel) const { return drive_.host("outside/" + rel); }
  // Runs `between` after pass 1 has made its list and before pass 2 acts on it. A RunEnd from
  // either pass is kept in ended_ and skips whatever had not run yet.
  void run_passes(const std::string& command, const std::function<void()>& between) {
    state_.command = command;
    try {
      run_pass1(state_);
      between();
      run_pass2(state_);
    } catch (const RunEnd& end) {
      ended_ = end;
    }
  }

  TempDrive drive_;
  CapturingSink sink_;
  LinuxFileSystem files_;
  // Built with a reference to files_, so it must be declared after it; the sink it writes to is
  // also declared earlier and outlives it.
  RunState state_{files_};
  std::optional<RunEnd> ended_;
};

TEST_F(RaceTest, DirectoryReplacedByLinkToOutsideIsNotRemovedThroughIt) {
  drive_.make_dirs({"drive/victim", "outside/target"});
  drive_.write_file("drive/nodelete.sub", "");
  // A failed ASSERT leaves only this lambda, so pass 2 still runs afterwards.
  run_passes("/D", [&] {
    ASSERT_EQ(rmdir(in_drive("victim").c_str()), 0);
    ASSERT_EQ(symlink(outside("target").c_str(), in_drive("victim").c_str()), 0);
  });
  EXPECT_FALSE(ended_.has_value());
  EXPECT_TRUE(drive_.exists("outside/target"));
  // A link is no directory the program can list: what lies there is not
  // known, so it is neither reported nor announced for removal.
  EXPECT_EQ(sink_.text.find("VICTIM"), std::string::npos) << sink_.text;
}

TEST_F(RaceTest, IntermediateComponentReplacedByLinkTouchesNothingOutside) {
  // The same mid/leaf exists outside, so following the link at mid would lead to a real empty
  // directory under the very path that pass 1 recorded.
  drive_.make_dirs({"drive/mid/leaf", "outside/mid/leaf"});
  drive_.write_file("drive/nodelete.sub", "");
  run_passes("/D", [&] {
    ASSERT_EQ(rmdir(in_drive("mid/leaf").c_str()), 0);
    ASSERT_EQ(rmdir(in_drive("mid").c_str()), 0);
    ASSERT_EQ(symlink(outside("mid").c_str(), in_drive("mid").c_str()), 0);
  });
  EXPECT_TRUE(drive_.exists("outside/mid/leaf"));
  EXPECT_EQ(sink_.text.find("has been deleted!"), std::string::npos) << sink_.text;
}

TEST_F(RaceTest, FileAppearingBeforeTheRemovalSurvivesAndTheSurveyGoesOn) {
  drive_.make_dirs({"drive/first", "drive/second"});
  // Three keys for each directory: Y, Enter, and a space for the pause after the result.
  ScriptedKeys keys("Y\r Y\r ");
  // The first key is asked for once drive/first has been found empty, so the file arrives between
  // that finding and the removal.
  keys.before_first_key = [&] { drive_.write_file("drive/first/late.txt", "late"); };
  state_.console.keyboard.set_source(&keys);
  run_passes("/I", [] {});
  // keys is local and is destroyed before state_, so the keyboard must not keep pointing to it.
  state_.console.keyboard.set_source(nullptr);
  EXPECT_EQ(drive_.read_file("drive/first/late.txt"), "late");
  EXPECT_NE(sink_.text.find("C:\\FIRST has been NOT deleted!  Press any key to continue"),
            std::string::npos)
      << sink_.text;
  EXPECT_FALSE(drive_.exists("drive/second"));
}

// A directory gone, or no longer a directory, by the time pass 2 reaches it
// cannot be looked into: it is neither reported nor announced for removal.
TEST_F(RaceTest, DirectoryGoneBeforePassTwoIsNeitherReportedNorDeleted) {
  // /T comes first because it only reports: "stays" is still there for the /D round, which then
  // removes it.
  for (const char* command : {"/T", "/D"}) {
    drive_.make_dirs({"drive/gone", "drive/now-a-file", "drive/stays"});
    drive_.write_file("drive/nodelete.sub", "");
    sink_.text.clear();
    run_passes(command, [&] {
      ASSERT_EQ(rmdir(in_drive("gone").c_str()), 0);
      ASSERT_EQ(rmdir(in_drive("now-a-file").c_str()), 0);
      drive_.write_file("drive/now-a-file", "x");
    });
    // The next round starts both passes again on the same state, so channels must not stay open
    // from this one.
    state_.dos.channels.close_all();
    EXPECT_FALSE(ended_.has_value()) << command;
    EXPECT_EQ(sink_.text.find("GONE"), std::string::npos) << command << "\n" << sink_.text;
    EXPECT_EQ(sink_.text.find("NOW-A-FILE"), std::string::npos) << command << "\n" << sink_.text;
    EXPECT_NE(sink_.text.find("C:\\STAYS is Empty!"), std::string::npos) << command << "\n"
                                                                         << sink_.text;
    EXPECT_EQ(drive_.read_file("drive/now-a-file"), "x");
    ::unlink(in_drive("now-a-file").c_str());
  }
  EXPECT_FALSE(drive_.exists("drive/stays"));
}

// Pass 2 must look into the directory again and not rely on what pass 1 saw.
TEST_F(RaceTest, DirectoryFilledAfterPassOneIsNotReported) {
  drive_.make_dirs({"drive/was-empty"});
  run_passes("/T", [&] { drive_.write_file("drive/was-empty/new", "x"); });
  EXPECT_FALSE(ended_.has_value());
  EXPECT_EQ(sink_.text.find("WAS-EMPTY is Empty!"), std::string::npos);
}

}  // namespace
}  // namespace voidscan::testing
