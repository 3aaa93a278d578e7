#include "modes/removed_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace voidscan {
namespace {

TEST(RemovedPathsTest, ARemovedPathPassesOverItselfWhatLiesBelowAndAbove) {
  RemovedPaths removed;
  EXPECT_FALSE(removed.passes_over("C:\\D\\X"));
  removed.add("C:\\D\\X");
  struct Case {
    const char* directory;
    bool passed_over;
  } cases[] = {
      {"C:\\D\\X", true},     // a case variant of the removed one
      {"C:\\D\\X\\Y", true},  // below it: reached through such a variant
      {"C:\\D", true},        // above it: emptied by the removal, or a variant
      {"C:", false},          // the drive's root, whose line comes first
      {"C:\\D\\XY", false},   // a sibling whose name only begins alike
      {"C:\\D\\Y", false},   {"C:\\DX", false}, {"C:\\E\\D\\X", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    EXPECT_EQ(removed.passes_over(c.directory), c.passed_over);
  }
}

TEST(RemovedPathsTest, ManyRemovalsAreAllKeptAndNothingElse) {
  RemovedPaths removed;
  for (int i = 0; i < 5000; i += 2) removed.add("C:\\D" + std::to_string(i) + "\\X");
  for (int i = 0; i < 5000; ++i) {
    const std::string parent = "C:\\D" + std::to_string(i);
    SCOPED_TRACE(parent);
    const bool was = i % 2 == 0;
    EXPECT_EQ(removed.passes_over(parent + "\\X"), was);
    EXPECT_EQ(removed.passes_over(parent), was);
    EXPECT_EQ(removed.passes_over(parent + "\\X\\Y"), was);
    EXPECT_FALSE(removed.passes_over(parent + "\\Z"));
  }
}

}  // namespace
}  // namespace voidscan
