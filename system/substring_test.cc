#include "system/substring.h"

#include <gtest/gtest.h>

#include "console/termination.h"

namespace voidscan {
namespace {

TEST(SubstringTest, CutsAndClampsAsTheListingRulesNeed) {
  struct Case {
    const char* text;
    long start;
    long count;
    const char* expected;
  } cases[] = {
      {"C:\\GAMES\\", 1, 8, "C:\\GAMES"},  // directory: drop the last byte
      {"abc", 2, 0, ""},                   // count 0
      {"abc", 4, 1, ""},                   // start past the end
      {"abc", 2, 99, "bc"},                // count cut to the rest
      {"", 1, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(substring(c.text, c.start, c.count), c.expected) << c.text << " " << c.start;
  }
}

TEST(SubstringTest, NegativeCountIsIllegalFunctionCall) {
  try {
    substring("short", 16, 13 - 18);
    FAIL() << "no error";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.error, err::kIllegalFunctionCall);
    EXPECT_TRUE(end.stopped);
  }
}

}  // namespace
}  // namespace voidscan
