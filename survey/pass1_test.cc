/*
 * Feeds single lines to the passes' two line classifiers, without a drive or interpreter: the
 * header parser, in its accepting, rejecting and run-ending cases, and the test for entry lines.
 */
#include "survey/pass1.h"

#include <gtest/gtest.h>

#include "console/termination.h"
#include "survey/pass2.h"

namespace voidscan {
namespace {

TEST(Pass1Test, HeaderLinesGiveUpperCasedCandidates) {
  struct Case {
    const char* line;
    bool header;
    const char* candidate;
  } cases[] = {
      {" Directory of  C:\\GAMES\\*.*", true, "C:\\GAMES\\"},
      {" Directory of  c:\\games\\*.*", true, "C:\\GAMES\\"},
      {" Directory of  C:\\*.*", true, "C:\\"},
      {" Directory of  C:\\Caf\xc3\xa9\\*.*", true, "C:\\CAF\xc3\xa9\\"},
      {" Directory of  xyz", true, ""},  // 18 bytes: an empty candidate
      {"Directory of  C:\\GAMES\\*.*", false, ""},
      {" directory of  C:\\GAMES\\*.*", false, ""},
      {" Volume in drive C has no label", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    std::string candidate;
    EXPECT_EQ(candidate_from_listing_line(c.line, candidate), c.header) << c.line;
    // A rejected line leaves the candidate untouched, so the empty string in those rows is not
    // compared.
    if (c.header) {
      EXPECT_EQ(candidate, c.candidate) << c.line;
    }
  }
}

TEST(Pass1Test, ShortHeaderIsIllegalFunctionCall) {
  // 13 and 16 bytes: both match the header start but fall short of 18, where the path's length,
  // size - 18, would go below zero.
  for (const char* line : {" Directory of", " Directory of  C"}) {
    std::string candidate;
    try {
      candidate_from_listing_line(line, candidate);
      // Without this, a call that returned normally would pass the test.
      ADD_FAILURE() << "accepted " << line;
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.error, err::kIllegalFunctionCall);
    }
  }
}

TEST(Pass2Test, EntryLinesAreThoseNotStartingWithBlankOrDot) {
  EXPECT_TRUE(is_entry_line("<DIR>  SAVE"));
  EXPECT_TRUE(is_entry_line("X"));
  EXPECT_FALSE(is_entry_line(""));
  EXPECT_FALSE(is_entry_line(" Directory of  C:\\*.*"));
  // Counting the dot entries would make a directory holding nothing else look occupied.
  EXPECT_FALSE(is_entry_line(".          <DIR>"));
  EXPECT_FALSE(is_entry_line("..         <DIR>"));
}

}  // namespace
}  // namespace voidscan
