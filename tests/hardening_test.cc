// Races between the two passes and before a removal, run in-process so the
// tree can be changed at exactly those moments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <iostream>
#include <optional>
#include <utility>

#include "console/keyboard.h"
#include "console/screen.h"
#include "console/termination.h"
#include "drive/drive.h"
#include "host/host_file_system.h"
#include "modes/run_state.h"
#include "run/run_driver.h"
#include "survey/pass1.h"
#include "survey/pass2.h"
#include "termcodes/key_source.h"
#include "testsupport/both_passes.h"
#include "testsupport/capturing_sink.h"
#include "testsupport/hooked_file_system.h"
#include "testsupport/run_helpers.h"
#include "testsupport/temp_drive.h"
#include "testsupport/tmpfs_mount.h"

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
    drive_.make_dirs({"drive", "outside"});
    state_.dos.drive.set_drive(std::move(*Drive::open(files_, drive_.host("drive"))));
    state_.console.screen.set_redirected_output(&sink_);
    state_.root = "\\";
  }
  void TearDown() override { state_.dos.channels.close_all(); }
  std::string in_drive(const std::string& rel) const { return drive_.host("drive/" + rel); }
  std::string outside(const std::string& rel) const { return drive_.host("outside/" + rel); }
  void run_passes(const std::string& command, const std::function<void()>& between) {
    state_.command = command;
    state_.mode = *run_mode_for(command);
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

// The name of the candidate list taken by another file at the moment the
// program lets go of it or is about to read it: between the deletion of the
// raw listing and the rename of the candidate list onto its name, or between
// the rename and pass 2's open. The run never reads that file as its list
// (no forged line is ever reported or acted on), never deletes or writes
// it, and ends with "Path/File access error".
TEST(CandidateListRaceTest, AFileThatTakesTheListsNameIsNeverRead) {
  constexpr uid_t kNobody = 65534;
  constexpr char kForged[] = "C:\\FORGED\\\r\nC:\\A\\\r\n";
  struct Case {
    const char* what;
    std::string_view call;  // the call of the program's before which the name is taken
    int flags;              // of that call, to tell the rename from pass 2's open
    bool another_user;
    bool link;
  };
  const Case cases[] = {
      {"the same user's file, before the rename", "rename_at", -1, false, false},
      {"another user's file, before the rename", "rename_at", -1, true, false},
      {"a link to a list outside, before the rename", "rename_at", -1, false, true},
      {"the same user's file, after the rename, in the list's place", "open_at", O_RDONLY, false,
       false},
      {"another user's file, after the rename, in the list's place", "open_at", O_RDONLY, true,
       false},
  };
  for (const char* command : {"/T", "/D"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.what);
      if (c.another_user && ::geteuid() != 0) {
        std::cout << "skipped without root (needs two users): " << c.what << "\n";
        continue;
      }
      TempDrive drive;
      drive.make_dirs({"drive/a", "drive/b/c", "drive/forged", "outside"});
      drive.write_file("drive/nodelete.sub", "");
      drive.write_file("outside/list", kForged);
      HookedFileSystem files;
      RunState state(files);
      CapturingSink sink;
      state.dos.drive.set_drive(std::move(*Drive::open(files, drive.host("drive"))));
      state.console.screen.set_redirected_output(&sink);
      state.root = "\\";
      state.command = command;
      state.mode = *run_mode_for(command);
      const std::string list = drive.host("drive/work.tmp");
      bool renamed = false, taken = false;
      files.before = [&](const HookedFileSystem::Call& call) {
        if (taken) return;
        if (call.call == "rename_at" && call.name == "work.out") renamed = true;
        const bool moment = c.call == "rename_at"
                                ? call.call == "rename_at" && call.name == "work.out"
                                : renamed && call.call == "open_at" && call.name == "work.tmp" &&
                                      (call.flags & O_ACCMODE) == O_RDONLY;
        if (!moment) return;
        taken = true;
        ::unlink(list.c_str());
        if (c.link) {
          ASSERT_EQ(::symlink(drive.host("outside/list").c_str(), list.c_str()), 0);
        } else {
          drive.write_file("drive/work.tmp", kForged);
          if (c.another_user) {
            ASSERT_EQ(::chown(list.c_str(), kNobody, kNobody), 0);
          }
        }
      };
      const std::optional<RunEnd> ended = run_both_passes(state);
      files.before = nullptr;
      state.dos.channels.close_all();
      EXPECT_TRUE(taken);
      ASSERT_TRUE(ended.has_value()) << sink.text;
      EXPECT_EQ(ended->error, err::kPathFileAccessError);
      EXPECT_EQ(sink.text.find("FORGED"), std::string::npos) << sink.text;
      EXPECT_EQ(sink.text.find("is Empty!"), std::string::npos) << sink.text;
      struct stat st;
      ASSERT_EQ(::lstat(list.c_str(), &st), 0);
      EXPECT_EQ(S_ISLNK(st.st_mode), c.link);
      if (!c.link) {
        EXPECT_EQ(drive.read_file("drive/work.tmp"), kForged);
        EXPECT_EQ(st.st_uid, c.another_user ? kNobody : ::geteuid());
      }
      EXPECT_EQ(drive.read_file("outside/list"), kForged);
      EXPECT_EQ(drive.empty_directories(),
                (std::vector<std::string>{"drive/a", "drive/b/c", "drive/forged"}));
    }
  }
}

// Fills the file system of `dir` but for `pages` pages of 4 KiB: a file of
// that size holds them while the rest is filled, then goes.
void fill_disk_but(const std::string& dir, int pages) {
  const std::string page(4096, 'p');
  const int room = ::open((dir + "/room").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  for (int i = 0; i < pages; ++i) ASSERT_EQ(::write(room, page.data(), page.size()), 4096);
  ::close(room);
  // In ever smaller pieces: the file system may give a large write its
  // pages in larger units than a small one.
  const int filler = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  for (const size_t piece : {page.size(), size_t{512}, size_t{1}}) {
    while (::write(filler, page.data(), piece) > 0) {
    }
  }
  ::close(filler);
  ::unlink((dir + "/room").c_str());
}

// Redirected output that runs `fill` when the first finding is printed.
class FillingSink : public CapturingSink {
 public:
  explicit FillingSink(std::function<void()> fill) : fill_(std::move(fill)) {}
  void write(std::string_view bytes) override {
    if (fill_ && bytes.find(" is Empty!") != std::string_view::npos)
      std::exchange(fill_, nullptr)();
    CapturingSink::write(bytes);
  }

 private:
  std::function<void()> fill_;
};

// A disk that fills while Test mode writes its report: the run ends with
// "Disk full", and the report holds whole finding lines only, however much
// room was left when pass 2 began. The lines are 35 bytes, so that each
// page boundary falls within one.
TEST(FullDiskTest, ReportThatMeetsAFullDiskEndsWithAWholeLine) {
  for (const int pages : {1, 2, 3}) {
    TempDrive drive;
    drive.make_dirs({"drive"});
    TmpfsMount mount(drive.host("drive"), "1m");
    SKIP_UNLESS_MOUNTED(mount);
    for (int i = 1000; i < 1400; ++i)
      drive.make_dirs({"drive/empty-directory-" + std::to_string(i)});
    LinuxFileSystem files;
    // The disk fills when the first finding is shown, just before it goes
    // into the report: pass 2 has begun, and what pass 1 left has been given
    // back.
    FillingSink sink([&] { fill_disk_but(drive.host("drive"), pages); });
    std::optional<RunEnd> ended;
    {
      RunState state(files);
      state.dos.drive.set_drive(std::move(*Drive::open(files, drive.host("drive"))));
      state.console.screen.set_redirected_output(&sink);
      state.root = "\\";
      state.command = "/T";
      state.mode = RunMode::Test;
      try {
        run_pass1(state);
        // Files of pass 1 kept open for a next reading go first, so that
        // their room is not given back in the middle of pass 2.
        state.dos.channels.close_all();
        run_pass2(state);
      } catch (const RunEnd& end) {
        ended = end;
      }
      state.dos.channels.close_all();
    }
    ASSERT_TRUE(ended.has_value()) << pages << " pages left";
    EXPECT_EQ(ended->error, 61) << pages << " pages left";
    const std::string report = drive.read_file("drive/empty.sub");
    ASSERT_GE(report.size(), 35u * 100) << pages << " pages left";
    EXPECT_EQ(report.size() % 35, 0u) << pages << " pages left";
    EXPECT_EQ(report.substr(report.size() - 2), "\r\n") << pages << " pages left";
    for (const std::string& line : crlf_lines(report)) {
      EXPECT_EQ(line.size(), 33u) << line;
      EXPECT_EQ(line.substr(0, 19), "C:\\EMPTY-DIRECTORY-") << line;
      EXPECT_EQ(line.substr(23), " is Empty!") << line;
    }
  }
}

}  // namespace
}  // namespace voidscan::testing
