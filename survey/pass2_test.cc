#include "survey/pass2.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "console/screen.h"
#include "console/termination.h"
#include "console/test_keys.h"
#include "dos/error_numbers.h"
#include "drive/directory_memory.h"
#include "drive/drive.h"
#include "host/processors.h"
#include "modes/run_state.h"
#include "readahead/listing_read_ahead.h"
#include "run/run_driver.h"
#include "survey/pass1.h"
#include "testsupport/both_passes.h"
#include "testsupport/capturing_sink.h"
#include "testsupport/hooked_file_system.h"
#include "testsupport/keyed_survey.h"
#include "testsupport/run_helpers.h"
#include "testsupport/temp_drive.h"
#include "testsupport/watched_readings.h"

namespace voidscan {
namespace {

using testing::CapturingSink;
using testing::find_empty_dos_paths;
using testing::reported;
using testing_keys::operator+;

// Both passes in this process on a generated tree with one more empty
// directory, "victim", and a file system that lets the test put a file into
// it at the moment it chooses.
class Pass2RaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("COMSPEC");
    drive_.make_tree(80);
    drive_.make_dirs({"victim"});
    drive_.write_file("nodelete.sub", "");
    state_.dos.drive.set_drive(std::move(*Drive::open(files_, drive_.path())));
    state_.console.screen.set_redirected_output(&sink_);
    state_.root = "\\";
  }
  void TearDown() override {
    files_.before = nullptr;
    state_.dos.channels.close_all();
  }
  // Runs both passes in `command`'s mode; a late file goes into the victim
  // before the first call that `moment` picks.
  void survey(const std::string& command,
              const std::function<bool(const HookedFileSystem::Call&)>& moment) {
    files_.before = [&](const HookedFileSystem::Call& call) {
      if (appeared_ || !moment(call)) return;
      appeared_ = true;
      drive_.write_file("victim/late", "late");
    };
    take_mode_of(state_, command);
    ended_ = run_both_passes(state_);
    files_.before = nullptr;
  }
  // Whether `text` was shown, as far as the screen's 80 columns show it.
  bool shown(const std::string& text) const {
    return sink_.text.find(text.substr(0, 80)) != std::string::npos;
  }

  TempDrive drive_;
  CapturingSink sink_;
  HookedFileSystem files_;
  RunState state_{files_};
  bool appeared_ = false;
  std::optional<RunEnd> ended_;
};

// Between the quick test for an ordinary file and the listing: the listing
// sees the file, and the directory is neither reported nor announced.
TEST_F(Pass2RaceTest, AFileThatAppearsBetweenTheTwoStagesIsSeen) {
  const std::vector<std::string> before = find_empty_dos_paths(drive_);
  ASSERT_NE(std::find(before.begin(), before.end(), "C:\\VICTIM"), before.end());
  survey("/T", [&](const HookedFileSystem::Call&) {
    return state_.command_line == "dir C:\\VICTIM\\*.* > \\work.sub";
  });
  ASSERT_FALSE(ended_) << sink_.text;
  ASSERT_TRUE(appeared_);
  std::vector<std::string> expected = before;
  expected.erase(std::find(expected.begin(), expected.end(), "C:\\VICTIM"));
  EXPECT_EQ(reported(drive_), expected);
  EXPECT_EQ(find_empty_dos_paths(drive_), expected);
  EXPECT_FALSE(shown("C:\\VICTIM is Empty!")) << sink_.text;
}

// Between the listing and the removal: Delete mode announces the directory,
// which was empty, and the removal leaves it and the file; every other
// finding goes.
TEST_F(Pass2RaceTest, AFileThatAppearsBeforeTheRemovalKeepsTheDirectory) {
  const std::vector<std::string> before = find_empty_dos_paths(drive_);
  survey("/D", [](const HookedFileSystem::Call& call) {
    return call.call == "unlink_at" && (call.flags & AT_REMOVEDIR) != 0 && call.name == "victim";
  });
  ASSERT_FALSE(ended_) << sink_.text;
  ASSERT_TRUE(appeared_);
  EXPECT_TRUE(shown("C:\\VICTIM is Empty!")) << sink_.text;
  EXPECT_TRUE(shown("C:\\VICTIM has been NOT deleted!")) << sink_.text;
  EXPECT_EQ(drive_.read_file("victim/late"), "late");
  const std::vector<std::string> after = find_empty_dos_paths(drive_);
  for (const std::string& finding : before) {
    if (finding == "C:\\VICTIM") continue;
    EXPECT_TRUE(shown(finding + " is Empty!")) << finding;
    EXPECT_TRUE(shown(finding + " has been deleted!")) << finding;
    EXPECT_EQ(std::find(after.begin(), after.end(), finding), after.end()) << finding;
  }
}

// What pass 1's listing read serves pass 2 only where nothing changed
// since: a file put into an empty directory, the only subdirectory taken out
// of a directory, a directory replaced by an empty one of the same name, all
// between the passes, are each seen as the disk is then.
TEST_F(Pass2RaceTest, WhatChangedSinceTheListingIsSeenAsTheDiskIsNow) {
  drive_.make_dirs({"holder/only", "replaced/inner"});
  drive_.write_file("replaced/inner/file", "x");
  // Every directory is stamped before the clock tick in which pass 1 reads
  // it, so that what pass 1 read may serve pass 2.
  drive_.settle_all();
  take_mode_of(state_, "/T");
  try {
    run_pass1(state_);
    const std::shared_ptr<const DirectoryMemory>& memory = state_.dos.drive.tree().memory();
    ASSERT_TRUE(memory);
    EXPECT_GT(memory->directories(), 2u);

    drive_.write_file("victim/late", "late");
    ASSERT_EQ(::rmdir(drive_.host("holder/only").c_str()), 0);
    ASSERT_EQ(::rename(drive_.host("replaced").c_str(), drive_.host("moved").c_str()), 0);
    drive_.make_dirs({"replaced"});
    const std::vector<std::string> now_empty = find_empty_dos_paths(drive_);
    for (const char* expected : {"C:\\HOLDER", "C:\\REPLACED"}) {
      ASSERT_NE(std::find(now_empty.begin(), now_empty.end(), expected), now_empty.end());
    }
    run_pass2(state_);
    EXPECT_EQ(reported(drive_), now_empty);
  } catch (const RunEnd& end) {
    FAIL() << sink_.text;
  }
}

// Each directory of pass 2 is looked at once by its whole path, where the
// walk's record of it serves: the quick test may answer "no ordinary file"
// from that record, the listing right after it looks and decides. What the
// record says holds only where the disk agrees: a directory whose only file
// went between the passes is reported, one that got a file between the
// passes, or between the two stages, is not.
TEST_F(Pass2RaceTest, EachDirectoryIsLookedAtOnceAndDecidedAsTheDiskIsThen) {
  drive_.make_dirs({"emptied", "filled", "kept", "empty"});
  drive_.write_file("emptied/file", "x");
  drive_.write_file("kept/file", "x");
  drive_.settle_all();
  take_mode_of(state_, "/T");
  try {
    run_pass1(state_);
    ASSERT_TRUE(state_.dos.drive.tree().memory());
    ASSERT_EQ(::unlink(drive_.host("emptied/file").c_str()), 0);
    drive_.write_file("filled/file", "x");
    const size_t before = files_.calls().size();
    files_.before = [&](const HookedFileSystem::Call&) {
      if (appeared_ || state_.command_line != "dir C:\\VICTIM\\*.* > \\work.sub") return;
      appeared_ = true;
      drive_.write_file("victim/late", "late");
    };
    run_pass2(state_);
    files_.before = nullptr;
    ASSERT_TRUE(appeared_);
    std::vector<std::string> expected = find_empty_dos_paths(drive_);
    for (const char* path : {"C:\\EMPTIED", "C:\\EMPTY"}) {
      EXPECT_NE(std::find(expected.begin(), expected.end(), path), expected.end()) << path;
    }
    EXPECT_EQ(reported(drive_), expected);
    // Where nothing changed, one look for both stages, and nothing opened.
    for (const char* name : {"kept", "empty"}) {
      size_t looks = 0;
      size_t opens = 0;
      for (size_t i = before; i < files_.calls().size(); ++i) {
        const HookedFileSystem::Seen& call = files_.calls()[i];
        if (call.name != name) continue;
        if (call.call == "identify_at") ++looks;
        if (call.call.starts_with("open")) ++opens;
      }
      EXPECT_EQ(looks, 1u) << name;
      EXPECT_EQ(opens, 0u) << name;
    }
  } catch (const RunEnd& end) {
    FAIL() << sink_.text;
  }
}

// Names that lead elsewhere since pass 1 read the drive, all changed between
// the passes: a directory renamed, an ancestor renamed and another directory
// made under its name, a directory moved in below a new one of its old
// parent's name, a case twin made next to a directory (which now wins its DOS
// name) at the root and further down. Each decision follows the names as they
// lead when pass 2 gets there: no directory is reported by a path that now
// names another one, and what pass 1 read of a directory serves only the
// path that still leads to it.
TEST_F(Pass2RaceTest, NamesThatLeadElsewhereSinceTheListingAreFollowedAsTheyLeadNow) {
  drive_.make_dirs(
      {"renamed/kid", "ancestor/kid", "moved/kid", "twin/kid", "outer/twin/kid", "deep/a/b/kid"});
  drive_.settle_all();
  take_mode_of(state_, "/T");
  const auto rename = [&](const char* from, const char* to) {
    ASSERT_EQ(::rename(drive_.host(from).c_str(), drive_.host(to).c_str()), 0) << from;
  };
  try {
    run_pass1(state_);
    ASSERT_TRUE(state_.dos.drive.tree().memory());
    rename("renamed", "went");
    rename("ancestor", "ancestor.old");
    drive_.make_dirs({"ancestor/kid"});
    drive_.write_file("ancestor/kid/file", "x");
    rename("moved", "moved.old");
    drive_.make_dirs({"moved"});
    rename("moved.old/kid", "moved/kid");
    drive_.make_dirs({"TWIN", "outer/TWIN"});
    rename("deep/a", "deep/z");
    drive_.make_dirs({"deep/a/b"});

    // What find shows empty now, less what no line of pass 1's list names
    // any more (the DOS path of each leads elsewhere, or nowhere).
    std::vector<std::string> expected = find_empty_dos_paths(drive_);
    for (const char* elsewhere : {"C:\\WENT\\KID", "C:\\ANCESTOR.OLD\\KID", "C:\\MOVED.OLD",
                                  "C:\\TWIN\\KID", "C:\\OUTER\\TWIN\\KID", "C:\\DEEP\\Z\\B\\KID"}) {
      const auto at = std::find(expected.begin(), expected.end(), elsewhere);
      ASSERT_NE(at, expected.end()) << elsewhere;
      expected.erase(at);
    }
    for (const char* now_empty :
         {"C:\\MOVED\\KID", "C:\\TWIN", "C:\\OUTER\\TWIN", "C:\\DEEP\\A\\B"}) {
      ASSERT_NE(std::find(expected.begin(), expected.end(), now_empty), expected.end());
    }
    run_pass2(state_);
    EXPECT_EQ(reported(drive_), expected);
  } catch (const RunEnd& end) {
    FAIL() << sink_.text;
  }
}

// A directory without subdirectories is listed as its reading ahead of the
// walk found it, however it changed before the walk got there; what is
// decided about it is still decided as the disk is when pass 2 gets there.
// Empty leaves that got a file right after a thread read them are not
// reported, and the report is what find sees.
TEST(Pass2ReadAheadTest, ALeafThatChangedAfterItsReadingIsDecidedAsTheDiskIsThen) {
  if (ListingReadAhead::workers_for(usable_processors()) == 0) {
    GTEST_SKIP() << "one processor: nothing is read ahead";
  }
  ::unsetenv("COMSPEC");
  WatchedReadings files("LEAF");
  std::atomic<int> filled = 0;
  files.after_entries = [&](int dir_fd, const std::string& name) {
    if (std::stoi(name.substr(4)) % 2 != 0) return;
    const int fd = ::openat(dir_fd, "late", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
    ++filled;
  };
  TempDrive drive;
  for (int i = 0; i < 40; ++i) {
    const std::string top = "TOP" + std::to_string(i);
    drive.make_dirs(
        {top + "/LEAF" + std::to_string(2 * i), top + "/LEAF" + std::to_string(2 * i + 1)});
    drive.write_file(top + "/file", "x");
  }
  drive.settle_all();
  for (int walk = 0; walk < 10 && filled == 0; ++walk) {
    CapturingSink sink;
    RunState state{files};
    state.dos.drive.set_drive(std::move(*Drive::open(files, drive.path())));
    state.console.screen.set_redirected_output(&sink);
    state.root = "\\";
    take_mode_of(state, "/T");
    ASSERT_FALSE(run_both_passes(state)) << sink.text;
    state.dos.channels.close_all();
  }
  if (filled == 0) GTEST_SKIP() << "the walk read every leaf itself";
  const std::vector<std::string> now_empty = find_empty_dos_paths(drive);
  EXPECT_EQ(reported(drive), now_empty) << filled << " leaves got a file";
  EXPECT_EQ(now_empty.size(), 80u - filled);
}

// Both passes in this process with keys from a test's keyboard, which the
// test types at the moment it chooses: while a directory is removed, while
// the drive is listed, while a directory is tested.
class PassKeysTest : public ::testing::Test {
 protected:
  void SetUp() override { run_.redirect_output(sink_); }
  // What a run before left: its channels, its work files, its output, its
  // keys.
  void fresh_run() {
    state_.dos.channels.close_all();
    for (const char* name : {"work.tmp", "work.out", "work.sub"}) {
      ::unlink(drive_.host(name).c_str());
    }
    sink_.text.clear();
    state_.removed = RemovedPaths();
    keys_.discard();
  }
  // Runs both passes in `command`'s mode; `typing` sees every call and may
  // type keys.
  std::optional<RunEnd> survey(const std::string& command,
                               const std::function<void(const HookedFileSystem::Call&)>& typing) {
    return run_.survey(command, typing);
  }
  static bool removes_a_directory(const HookedFileSystem::Call& call) {
    return testing::KeyedSurvey::removes_a_directory(call);
  }

  CapturingSink sink_;
  testing::KeyedSurvey run_;
  TempDrive& drive_ = run_.drive;
  testing_keys::TestKeySource& keys_ = run_.keys;
  RunState& state_ = run_.state;
};

// Ctrl-C typed, or Ctrl-Break (the terminal's SIGINT) sent, while Delete mode
// removes a directory with no prompt on screen: the removal under way ends,
// and the run stops as the break stop does at the next point between two
// directories: "*Break*", the work files kept, nothing more removed.
TEST_F(PassKeysTest, CtrlCStopsADeleteRunBetweenTwoDirectories) {
  constexpr int kDirectories = 40;
  constexpr int kTypedAt = 5;  // the removal during which the key comes
  const PcKey breaks[] = {PcKey{0x03, 0x2E}, kCtrlBreakKey};
  for (const PcKey key : breaks) {
    SCOPED_TRACE(key == kCtrlBreakKey ? "Ctrl-Break" : "Ctrl-C");
    fresh_run();
    std::vector<std::string> dirs;
    for (int i = 0; i < kDirectories; ++i) dirs.push_back("d" + std::to_string(i));
    drive_.make_dirs(dirs);
    drive_.write_file("nodelete.sub", "");
    ASSERT_EQ(find_empty_dos_paths(drive_).size(), static_cast<size_t>(kDirectories));

    int removals = 0;
    const std::optional<RunEnd> end = survey("/D", [&](const HookedFileSystem::Call& call) {
      if (removes_a_directory(call) && ++removals == kTypedAt) keys_.add(key);
    });
    ASSERT_TRUE(end) << sink_.text;
    EXPECT_TRUE(end->stopped);
    EXPECT_EQ(end->error, 0);
    EXPECT_EQ(removals, kTypedAt);
    EXPECT_EQ(find_empty_dos_paths(drive_).size(), static_cast<size_t>(kDirectories - kTypedAt));
    EXPECT_NE(sink_.text.find("*Break*"), std::string::npos) << sink_.text;
    EXPECT_EQ(keys_.waiting(), 0u);  // the type-ahead goes with the stop
    EXPECT_TRUE(drive_.exists("work.tmp"));
  }
}

// Keys other than Ctrl-C typed while a pass runs are kept for the first
// prompt: "y" and Enter typed while pass 1 lists the drive, or while pass 2
// tests the first directory, answer the first question, which removes that
// directory; the second question finds nothing typed. (A key for the
// "Press any key" that follows is typed while the directory is removed.)
TEST_F(PassKeysTest, KeysTypedDuringAPassAnswerTheFirstPrompt) {
  struct Case {
    const char* label;
    std::function<bool(const RunState&)> moment;
  } cases[] = {
      {"during pass 1",
       [](const RunState& state) { return state.command_line.starts_with("dir \\*.*"); }},
      {"during pass 2",
       [](const RunState& state) { return state.command_line.ends_with("> \\work.sub"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fresh_run();
    keys_.discard();
    drive_.make_dirs({"full/inner", "first", "second"});
    drive_.write_file("full/inner/file", "x");
    const std::vector<std::string> before = find_empty_dos_paths(drive_);
    ASSERT_EQ(before.size(), 2u);

    bool typed = false;
    const std::optional<RunEnd> end = survey("/I", [&](const HookedFileSystem::Call& call) {
      // The key for "Press any key to continue", typed once the answer
      // has been taken.
      if (removes_a_directory(call)) keys_.add(testing_keys::typed("x"));
      if (typed || !c.moment(state_)) return;
      typed = true;
      keys_.add(testing_keys::typed("y") + testing_keys::kEnter);
    });
    ASSERT_TRUE(typed);
    const std::vector<std::string> after = find_empty_dos_paths(drive_);
    ASSERT_EQ(after.size(), 1u) << sink_.text;
    const std::string removed = before[0] == after[0] ? before[1] : before[0];
    EXPECT_NE(sink_.text.find(removed + " has been deleted!"), std::string::npos) << sink_.text;
    // The question about the other directory waited for a key that never came.
    ASSERT_TRUE(end) << sink_.text;
    EXPECT_EQ(end->error, err::kInputPastEnd) << sink_.text;
    EXPECT_EQ(sink_.text.find(after[0] + " has been deleted!"), std::string::npos) << sink_.text;
    ::rmdir(drive_.host(after[0] == "C:\\FIRST" ? "first" : "second").c_str());
  }
}

}  // namespace
}  // namespace voidscan
