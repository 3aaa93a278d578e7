/*
 * Tests path splitting and wildcard matching. Each accepted path goes through both forms of
 * parse_dos_path and through dos_path_depth, which must agree on the directory; each refused path
 * must be refused by all three.
 */
#include "dos/dos_path.h"

#include <gtest/gtest.h>

#include "dos/dos_pattern.h"

namespace voidscan {
namespace {

TEST(DosPathTest, SplitsIntoDirectoryFromTheRootAndLastComponent) {
  const std::vector<std::string> current = {"WORK", "SUB"};
  struct Case {
    const char* path;
    std::vector<std::string> directory;
    const char* name;
  } cases[] = {
      {"C:\\A\\B\\*.*", {"A", "B"}, "*.*"},
      {"c:\\A\\B\\", {"A", "B"}, ""},
      {"\\work.tmp", {}, "work.tmp"},
      {"C:\\", {}, ""},
      {"*.*", {"WORK", "SUB"}, "*.*"},        // an empty candidate: the current directory
      {"C:X\\Y", {"WORK", "SUB", "X"}, "Y"},  // drive without root: relative
      {"\\MY DIR\\A>B\\f", {"MY DIR", "A>B"}, "f"},
      // Wildcard bytes outside the last component are bytes of a name.
      {"C:\\A*B\\*.*", {"A*B"}, "*.*"},
      {"\\Q?\\N*\\INNER\\", {"Q?", "N*", "INNER"}, ""},
  };
  // The split into room that served the case before, deeper or shallower,
  // gives the same.
  DosPath room{{"LEFT", "OVER", "FROM", "BEFORE", "X"}, "OLD"};
  // One room is kept for all cases on purpose: its five old components must be overwritten or cut
  // off, as for "\work.tmp", which leaves none.
  for (const Case& c : cases) {
    const std::optional<DosPath> got = parse_dos_path(c.path, current);
    ASSERT_TRUE(got) << c.path;
    EXPECT_EQ(got->directory, c.directory) << c.path;
    EXPECT_EQ(got->name, c.name) << c.path;
    // For "C:X\Y" the count starts at the current depth, 2, and X makes it 3; Y is the name and
    // does not count.
    EXPECT_EQ(dos_path_depth(c.path, current.size()), c.directory.size()) << c.path;
    ASSERT_TRUE(parse_dos_path(c.path, current, room)) << c.path;
    EXPECT_EQ(room.directory, c.directory) << c.path;
    EXPECT_EQ(room.name, c.name) << c.path;
  }
}

TEST(DosPathTest, RefusesOtherDrivesAndComponentsThatCannotBeWalked) {
  for (const char* path : {"D:\\A\\*.*", "C:\\A\\\\B", "\\A\\..\\B", "\\.\\B"}) {
    EXPECT_FALSE(parse_dos_path(path, {})) << path;
    EXPECT_FALSE(dos_path_depth(path, 0)) << path;
    // Only the result is checked, since a refused path may leave components in the room.
    DosPath room;
    EXPECT_FALSE(parse_dos_path(path, {}, room)) << path;
  }
}

// "WORK.*" takes "Work" only because a final ".*" may be dropped; "WORKS" fails with it and
// without it. "A*B*C" needs its last C at the very end of the name, so "aXXbYY" fails.
TEST(DosPatternTest, WildcardsUnderTheUpperCaseRule) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "README", true},
      {"*.*", ".hidden", true},
      {"*.*", "a.b.c", true},
      {"WORK.*", "work.tmp", true},
      {"WORK.*", "Work", true},
      {"WORK.*", "WORK.", true},
      {"WORK.*", "WORKS", false},
      {"WORK.*", "xwork.tmp", false},
      {"w?rk", "WORK", true},
      {"w?rk", "wrk", false},
      {"*", "", true},
      {"A*B*C", "aXXbYYc", true},
      {"A*B*C", "aXXbYY", false},
      {"\xE9*", "\xE9t\xE9", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_pattern_matches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

}  // namespace
}  // namespace voidscan
