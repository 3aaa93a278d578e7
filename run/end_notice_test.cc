/*
 * Checks the exact text of the notices that end a run or refuse to start one. Two helpers build
 * the RunEnd values, one for stops and errors and one for ends told apart by their cause, and a
 * table pairs each with a command tail and the whole line expected.
 */
#include "run/end_notice.h"

#include <gtest/gtest.h>

namespace voidscan {
namespace {

// Sets `stopped` along with the error, so the error cases also show that end_notice looks at the
// error first. With error 0 only the stop is left, which gives the *Break* line.
RunEnd fatal(int error, std::string subject = "") {
  RunEnd end;
  end.stopped = true;
  end.error = error;
  // No expected line contains this: the notice leaves the location out.
  end.location = "1234:ABCD";
  end.subject = std::move(subject);
  return end;
}

// Relies on RunEnd's defaults for `error` and `stopped`; either one set would hide the cause.
RunEnd normal(EndCause cause) {
  RunEnd end;
  end.cause = cause;
  return end;
}

TEST(EndNoticeTest, EachEndHasItsLine) {
  struct Case {
    const char* what;
    RunEnd end;
    std::string tail;
    std::string line;
  } cases[] = {
      {"finished", normal(EndCause::Finished), "/T", ""},
      {"help asked for", normal(EndCause::HelpAsked), "--help", ""},
      {"a missing protection list", fatal(53, "C:\\NODELETE.SUB"), "/D",
       "voidscan: C:\\NODELETE.SUB: File not found (53); an empty list protects nothing"},
      {"another missing file has no hint", fatal(53, "C:\\WORK.TMP"), "/D",
       "voidscan: C:\\WORK.TMP: File not found (53)"},
      {"the list unreadable: no hint either", fatal(70, "C:\\NODELETE.SUB"), "/D",
       "voidscan: C:\\NODELETE.SUB: Permission denied (70)"},
      {"an error without a subject", fatal(5), "/T", "voidscan: Illegal function call (5)"},
      {"a break stop", fatal(0), "/I", "voidscan: *Break* (130)"},
      {"a mistyped tail, as typed", normal(EndCause::HelpUnknownTail), "--hlep",
       "voidscan: not a switch: \"--hlep\" (2); see voidscan /?"},
      {"input at its end", normal(EndCause::InputEnded), "/I",
       "voidscan: standard input ended at a key wait; survey stopped (0)"},
      // Control bytes of a name or a tail never reach the terminal as such.
      {"a tab before the switch", normal(EndCause::HelpUnknownTail), "\t/T",
       "voidscan: not a switch: \"\\x09/T\" (2); see voidscan /?"},
      {"an escape in a name", fatal(61, "C:\\A\x1b[2JB\\X"), "/T",
       "voidscan: C:\\A\\x1B[2JB\\X: Disk full (61)"},
      {"UTF-8 kept as it is", fatal(53, "C:\\\xD0\xA4\\X"), "/T",
       "voidscan: C:\\\xD0\xA4\\X: File not found (53)"},
  };
  // EXPECT lets the remaining cases run after a mismatch, and `what` names the one that failed.
  for (const Case& c : cases) EXPECT_EQ(end_notice(c.end, c.tail), c.line) << c.what;
}

// The status is a plain argument here, so the 2 in the expected text is the one passed in.
TEST(EndNoticeTest, RefusalNamesItsStatus) {
  EXPECT_EQ(refusal_notice("VOIDSCAN_DRIVE names no directory: /x", 2),
            "voidscan: VOIDSCAN_DRIVE names no directory: /x (2)");
}

}  // namespace
}  // namespace voidscan
