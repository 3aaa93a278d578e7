/*
 * Checks how a run ends, from the throw to the exit status. fatal_error throws a RunEnd, which the
 * tests catch in place of the program's entry and then inspect or pass to run_end_sequence. The
 * tests of that sequence build their own ConsoleSession, which holds the end hooks and a screen
 * redirected to a CapturingSink, so the hook order, the text written and the status can be
 * compared. Hooks may themselves call fatal_error, and the sequence has to catch that and go on.
 */
#include "console/termination.h"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "console/console_session.h"
#include "testsupport/capturing_sink.h"

namespace voidscan {
namespace {

using testing::CapturingSink;

// Takes a plain function pointer, so a lambda passed here cannot capture anything. The RunEnd is
// returned as a copy, because the exception object is gone once the handler is left.
RunEnd caught(void (*thrower)()) {
  try {
    thrower();
  } catch (const RunEnd& end) {
    return end;
  }
  // Reached when `thrower` returns normally. The failure is recorded without stopping the test,
  // which goes on with a default RunEnd.
  ADD_FAILURE() << "nothing thrown";
  return {};
}

TEST(TerminationTest, ReportLineHasTheFixedPartsAndAHexLocation) {
  const RunEnd end = caught([] { fatal_error(err::kFileNotFound); });
  EXPECT_TRUE(end.stopped);
  EXPECT_EQ(end.error, 53);
  EXPECT_TRUE(std::regex_match(end.location, std::regex("[0-9A-F]{4}:[0-9A-F]{4}")));
  EXPECT_EQ(report_line(53, end.location),
            "File not found in module VOIDSCAN at address " + end.location);
}

// The loop passes through one fatal_error line twice, so both throws carry the same file and line.
// The call in the last check stands on another line of this file and must get another location.
TEST(TerminationTest, TheSameCallSiteGivesTheSameLocation) {
  std::vector<std::string> locations;
  for (int i = 0; i < 2; ++i) {
    try {
      fatal_error(err::kDiskFull);
    } catch (const RunEnd& end) {
      locations.push_back(end.location);
    }
  }
  ASSERT_EQ(locations.size(), 2u);
  EXPECT_EQ(locations[0], locations[1]);
  EXPECT_NE(locations[0], caught([] { fatal_error(err::kDiskFull); }).location);
}

TEST(TerminationTest, LocationDependsOnThePathWithinTheProjectAndTheLineOnly) {
  const std::string here = location_of(CallSite::current("system/termination.cc", 0x12));
  // Pinned: a new build, anywhere, gives a report the same location.
  EXPECT_EQ(here, "1D67:0012");
  for (const char* path : {"/home/someone/voidscan/system/termination.cc",
                           "/build/tree-2/system/termination.cc", "./system/termination.cc"}) {
    EXPECT_EQ(location_of(CallSite::current(path, 0x12)), here) << path;
  }
  EXPECT_NE(location_of(CallSite::current("system/termination.cc", 0x13)), here);
  // The directory within the project counts too: the same file name and line under survey/ must
  // not share a location with system/.
  EXPECT_NE(location_of(CallSite::current("survey/termination.cc", 0x12)), here);
  EXPECT_EQ(project_path(CallSite::current().file_name()), "console/termination_test.cc");
}

TEST(TerminationTest, EveryErrorNumberHasItsMessage) {
  const std::pair<int, const char*> table[] = {
      {5, "Illegal function call"},    {7, "Out of memory"},           {25, "Device fault"},
      {52, "Bad file name or number"}, {53, "File not found"},         {54, "Bad file mode"},
      {55, "File already open"},       {57, "Device I/O error"},       {61, "Disk full"},
      {62, "Input past end of file"},  {64, "Bad file name"},          {67, "Too many files"},
      {68, "Device unavailable"},      {70, "Permission denied"},      {71, "Disk not ready"},
      {72, "Disk-media error"},        {75, "Path/File access error"}, {76, "Path not found"},
  };
  for (const auto& [number, message] : table) EXPECT_EQ(error_message(number), message) << number;
}

TEST(TerminationTest, EndSequenceReportsRunsHooksInOrderAndRecoversFromAFailingHook) {
  CapturingSink sink;
  ConsoleSession session;
  session.screen.set_redirected_output(&sink);
  // Neither standard handle is the terminal, which rules out the key wait although the fatal error
  // sets `stopped`.
  session.handles = StandardHandles{false, false};
  std::vector<int> order;
  // The second hook tests 1 > 0 on its first call and throws, then 0 > 0 on the repeat and
  // completes. It notes its 2 before throwing, so both attempts appear in `order`.
  int failures_left = 1;
  session.end_hooks.add([&] { order.push_back(1); });
  session.end_hooks.add([&] {
    order.push_back(2);
    if (failures_left-- > 0) fatal_error(err::kDiskFull);
  });
  session.end_hooks.add([&] { order.push_back(3); });

  const RunEnd end = caught([] { fatal_error(err::kFileNotFound); });
  EXPECT_EQ(run_end_sequence(end, session), 53);  // the first error reported

  EXPECT_EQ(order, (std::vector<int>{1, 2, 2, 3}));
  // The run's own report first, then the failing hook's; no key wait text,
  // because standard input is not the terminal.
  const std::string expected_first = "\r\n" + report_line(53, end.location) + "\r\n";
  ASSERT_GE(sink.text.size(), expected_first.size());
  EXPECT_EQ(sink.text.substr(0, expected_first.size()), expected_first);
  EXPECT_NE(sink.text.find("Disk full in module VOIDSCAN at address "), std::string::npos);
  EXPECT_EQ(sink.text.find("Hit any key"), std::string::npos);
}

// Each run ends with its own hooks only: hooks of another run (here one that
// ended before, holding a reference to what is gone by now) are never run.
TEST(TerminationTest, EachRunEndsWithItsOwnHooksOnly) {
  // Declared outside the inner block because both hooks write to it by reference and it is read
  // after the earlier session has been destroyed.
  std::vector<std::string> ran;
  {
    ConsoleSession earlier;
    earlier.end_hooks.add([&] { ran.push_back("earlier"); });
  }
  ConsoleSession session;
  CapturingSink sink;
  session.screen.set_redirected_output(&sink);
  session.end_hooks.add([&] { ran.push_back("this run"); });
  EXPECT_EQ(run_end_sequence(RunEnd{}, session), 0);
  EXPECT_EQ(ran, (std::vector<std::string>{"this run"}));
}

// The exit status and the end that decided it: the end itself, or the first
// end hook that failed; the help screen for a tail that did not ask for it
// is a usage error.
TEST(TerminationTest, StatusAndTheEndThatDecidedIt) {
  // Each row gives an end, whether a hook fails as well, and what must come out. In the "fatal
  // error" row both happen: the run's own 53 was reported first, so the hook's 61 changes neither
  // the status nor the subject. The break stop has error 0 and gets its status from `stopped`
  // alone.
  struct Case {
    const char* what;
    RunEnd end;
    bool hook_fails;
    int status;
    int deciding_error;
    std::string deciding_subject;
  } cases[] = {
      {"finished", RunEnd{}, false, 0, 0, ""},
      {"help asked for", RunEnd{false, 0, {}, {}, EndCause::HelpAsked}, false, 0, 0, ""},
      {"help for a mistyped tail", RunEnd{false, 0, {}, {}, EndCause::HelpUnknownTail}, false,
       kUsageExitStatus, 0, ""},
      {"input ended at a key wait", RunEnd{false, 0, {}, {}, EndCause::InputEnded}, false, 0, 0,
       ""},
      {"fatal error", RunEnd{true, 53, "1:2", "C:\\X", EndCause::Finished}, true, 53, 53, "C:\\X"},
      {"break stop", RunEnd{true, 0, {}, {}, EndCause::Finished}, false, kBreakExitStatus, 0, ""},
      {"a hook fails after Finished!", RunEnd{}, true, 61, 61, "C:\\EMPTY.SUB"},
  };
  for (const Case& c : cases) {
    ConsoleSession session;
    CapturingSink sink;
    session.screen.set_redirected_output(&sink);
    // A failed hook is run again, so it has to succeed at some point. This flag makes the second
    // call return at once; without it the hook would throw on each attempt.
    bool failed = false;
    if (c.hook_fails) {
      session.end_hooks.add([&] {
        if (failed) return;
        failed = true;
        fatal_error(61, "C:\\EMPTY.SUB");
      });
    }
    RunEnd deciding;
    EXPECT_EQ(run_end_sequence(c.end, session, &deciding), c.status) << c.what;
    EXPECT_EQ(deciding.error, c.deciding_error) << c.what;
    EXPECT_EQ(deciding.subject, c.deciding_subject) << c.what;
    // When a hook decides the status, its error and subject are taken, but `stopped` and `cause`
    // must still be those of the run's own end. In the last row the result has error 61 with
    // `stopped` false, although fatal_error throws with `stopped` true.
    EXPECT_EQ(deciding.stopped, c.end.stopped) << c.what;
    EXPECT_EQ(deciding.cause, c.end.cause) << c.what;
  }
}

TEST(TerminationTest, ReportStartsOnTheRowBelowTheCursorOnTheScreen) {
  Console screen;
  // The report is written in mid-row on purpose. The leading line break takes the cursor from row
  // 10, column 37 to row 11, column 1, and the closing one to row 12.
  screen.set_cursor(10, 37);
  screen.write_plain("\r\n" + report_line(53, "1234:ABCD") + "\r\n");
  // The report is 54 characters long, so comparing 56 also shows two blank cells after its end.
  EXPECT_EQ(screen.row_text(11).substr(0, 56),
            "File not found in module VOIDSCAN at address 1234:ABCD  ");
  EXPECT_EQ(screen.row(), 12);
  EXPECT_EQ(screen.column(), 1);
}

}  // namespace
}  // namespace voidscan
