#include "modes/delete_mode.h"

#include <gtest/gtest.h>

namespace voidscan {
namespace {

TEST(DeleteModeTest, ProtectionLineMatchesOnlyTheExactUpperCasedPath) {
  struct Case {
    const char* line;
    bool protects;
  } cases[] = {
      {"C:\\GAMES\\SAVE", true},
      {"c:\\games\\save\\", true},     // case and one trailing backslash do not matter
      {"c:\\games\\save\\\\", false},  // a second backslash does
      {"GAMES\\SAVE", false},          // no drive
      {"\\GAMES\\SAVE", false},
      {"C:\\GAMES\\SAVE ", false},  // blanks are significant
      {" C:\\GAMES\\SAVE", false},
      {"C:\\GAMES", false},
      {"", false},
      {"C:\\GAMES\\SAVE\nC:\\X", false},  // a line is compared whole
  };
  for (const Case& c : cases)
    EXPECT_EQ(protection_line_matches(c.line, "C:\\GAMES\\SAVE"), c.protects) << c.line;
}

}  // namespace
}  // namespace voidscan
