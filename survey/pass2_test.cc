#include "survey/pass2.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "console/screen.h"
#include "console/termination.h"
#include "modes/run_state.h"
#include "platform/directory_memory.h"
#include "platform/drive.h"
#include "platform/hooked_file_system.h"
#include "platform/temp_drive.h"
#include "run/run_driver.h"
#include "survey/pass1.h"
#include "tests/capturing_sink.h"
#include "tests/run_helpers.h"
#include "tests/temp_drive.h"

namespace voidscan {
namespace {

using testing::CapturingSink;
using testing::find_empty_dos_paths;
using testing::reported;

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
    state_.command = command;
    state_.mode = *run_mode_for(command);
    state_.mode_label = mode_label_for(command);
    try {
      run_pass1(state_);
      run_pass2(state_);
    } catch (const RunEnd& end) {
      ended_ = end;
    }
    files_.before = nullptr;
  }
  // Whether `text` was shown, as far as the screen's 80 columns show it.
  bool shown(const std::string& text) const {
    return sink_.text.find(text.substr(0, 80)) != std::string::npos;
  }

  testing::TempDrive drive_;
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
  drive_.write_file("settled", "");
  voidscan::TempDrive::settle_stamps(drive_.host("settled"));
  state_.command = "/T";
  state_.mode = RunMode::Test;
  state_.mode_label = mode_label_for("/T");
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

}  // namespace
}  // namespace voidscan
