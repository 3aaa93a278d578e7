// The error paths of a survey that a failing disk takes, in this process: both
// passes on a generated tree, on a file system that makes one chosen call
// fail as a full, read-only, exhausted or failing disk would. No mount, limit
// or privilege is needed, so every path is taken for any user.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "console/termination.h"
#include "dos/error_numbers.h"
#include "drive/drive.h"
#include "modes/run_state.h"
#include "run/run_driver.h"
#include "survey/pass1.h"
#include "survey/pass2.h"
#include "testsupport/both_passes.h"
#include "testsupport/capturing_sink.h"
#include "testsupport/hooked_file_system.h"
#include "testsupport/run_helpers.h"
#include "testsupport/temp_drive.h"

namespace voidscan {
namespace {

using testing::crlf_lines;
using testing::find_empty_dos_paths;

class SurveyFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("COMSPEC");
    drive_.make_tree(60);
    drive_.write_file("nodelete.sub", "");
    state_.dos.drive.set_drive(std::move(*Drive::open(files_, drive_.path())));
    state_.console.screen.set_redirected_output(&sink_);
    state_.root = "\\";
  }
  void TearDown() override {
    files_.heal();
    files_.before = nullptr;
    while (true) {
      try {
        state_.dos.channels.close_all();
        break;
      } catch (const RunEnd&) {
      }
    }
  }
  // Both passes in `command`'s mode; how the run ended, when it did before
  // its end. With `during` not empty, `fault` is asked for only once that
  // command line is handed to the interpreter, and counts from there.
  std::optional<RunEnd> survey(const std::string& command, const HookedFileSystem::Fault& fault,
                               const std::string& during = "") {
    if (during.empty()) {
      files_.fail(fault);
    } else {
      files_.before = [&, asked = false](const HookedFileSystem::Call&) mutable {
        if (asked || state_.command_line != during) return;
        asked = true;
        files_.fail(fault);
      };
    }
    take_mode_of(state_, command);
    const std::optional<RunEnd> ended = run_both_passes(state_);
    files_.before = nullptr;
    files_.heal();
    return ended;
  }

  TempDrive drive_;
  testing::CapturingSink sink_;
  HookedFileSystem files_;
  RunState state_{files_};
};

// Each refusal ends the run with the number the host-error table gives for
// it, and a Delete run that ends so has removed nothing.
TEST_F(SurveyFaultTest, ARefusedCallEndsTheRunWithItsErrorAndRemovesNothing) {
  const std::string listing = "dir \\*.* > \\work.tmp /S /U";
  struct Case {
    const char* label;
    const char* command;
    HookedFileSystem::Fault fault;
    std::string during;
    int error;
  } cases[] = {
      {"read-only disk at the listing file's creation",
       "/D",
       {.call = "open_at", .error = EROFS, .name = "work.tmp"},
       "",
       err::kPermissionDenied},
      {"read-only disk at the candidate list's creation",
       "/D",
       {.call = "open_at", .error = EROFS, .name = "work.out"},
       "",
       err::kPermissionDenied},
      {"no room for the candidate list's entry",
       "/D",
       {.call = "open_at", .error = ENOSPC, .name = "work.out"},
       "",
       err::kTooManyFiles},
      {"root that may not be written",
       "/D",
       {.call = "open_at", .error = EACCES, .name = "work.tmp"},
       "",
       err::kPathFileAccessError},
      {"full disk while the listing is written",
       "/D",
       {.call = "write", .error = ENOSPC, .name = "work.tmp", .count = 0},
       "",
       err::kDiskFull},
      {"full disk while the candidate list is written",
       "/D",
       {.call = "write_at", .error = ENOSPC, .name = "work.out", .count = 0},
       "",
       err::kDiskFull},
      {"descriptors run out while the drive is listed",
       "/D",
       {.call = "open_at", .error = EMFILE, .nth = 2, .count = 0},
       listing,
       err::kTooManyFiles},
      {"no file left in the system while the drive is listed",
       "/D",
       {.call = "open_at", .error = ENFILE, .nth = 2, .count = 0},
       listing,
       err::kTooManyFiles},
      {"device error reading the listing back",
       "/D",
       {.call = "read_at", .error = EIO, .name = "work.tmp"},
       "",
       err::kDeviceIoError},
      {"protection list that may not be read",
       "/D",
       {.call = "open_at", .error = EACCES, .name = "nodelete.sub"},
       "",
       err::kPathFileAccessError},
      {"device error reading the protection list",
       "/D",
       {.call = "read_at", .error = EIO, .name = "nodelete.sub"},
       "",
       err::kDeviceIoError},
      {"medium gone while the report is opened",
       "/T",
       {.call = "open_at", .error = ENOMEDIUM, .name = "empty.sub"},
       "",
       err::kDiskNotReady},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts as a first run: channels free, no work file left by
    // the case before.
    TearDown();
    for (const char* name : {"work.tmp", "work.out", "work.sub", "empty.sub"}) {
      ::unlink(drive_.host(name).c_str());
    }
    sink_.text.clear();
    state_.report_count = 0;
    const int failures = files_.failures();
    const std::vector<std::string> before = find_empty_dos_paths(drive_);
    ASSERT_FALSE(before.empty());
    const std::optional<RunEnd> end = survey(c.command, c.fault, c.during);
    ASSERT_TRUE(end) << sink_.text;
    EXPECT_TRUE(end->stopped);
    EXPECT_EQ(end->error, c.error) << sink_.text;
    EXPECT_GT(files_.failures(), failures);
    EXPECT_EQ(find_empty_dos_paths(drive_), before);
    EXPECT_EQ(sink_.text.find("has been deleted!"), std::string::npos) << sink_.text;
  }
}

// A report line that the disk takes only in part is cut back off the
// report: "Disk full", and the report holds the findings written whole
// before it, line by line.
TEST_F(SurveyFaultTest, AFullDiskCutsTheReportBackToItsWholeLines) {
  const std::vector<std::string> empty = find_empty_dos_paths(drive_);
  ASSERT_GE(empty.size(), 3u);
  const std::optional<RunEnd> end = survey("/T", {.call = "write_at",
                                                  .error = ENOSPC,
                                                  .nth = 3,
                                                  .name = "empty.sub",
                                                  .count = 0,
                                                  .partial = 7});
  ASSERT_TRUE(end) << sink_.text;
  EXPECT_EQ(end->error, err::kDiskFull);
  const std::string report = drive_.read_file("empty.sub");
  ASSERT_GE(report.size(), 2u);
  EXPECT_EQ(report.substr(report.size() - 2), "\r\n");
  const std::vector<std::string> lines = crlf_lines(report);
  ASSERT_EQ(lines.size(), 2u) << report;
  for (const std::string& line : lines) {
    const std::string path = line.substr(0, line.find(" is Empty!"));
    EXPECT_EQ(line, path + " is Empty!");
    EXPECT_NE(std::find(empty.begin(), empty.end(), path), empty.end()) << line;
    EXPECT_NE(sink_.text.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace voidscan
