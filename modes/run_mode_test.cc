/*
 * Runs the modes through mode_label and asks_about_findings and compares both with one table, so a
 * mode added to RunMode is covered only once it has a row.
 */
#include "modes/run_mode.h"

#include <gtest/gtest.h>

#include "modes/mode_action.h"

namespace voidscan {
namespace {

TEST(RunModeTest, EachModeHasItsHeadingLabelAndOnlyInteractiveAsks) {
  struct Case {
    RunMode mode;
    const char* label;
    bool asks;
  } cases[] = {
      {RunMode::Test, "(TEST Mode)", false},
      {RunMode::Interactive, "(INTERACTIVE Mode)", true},
      {RunMode::Delete, "(DELETE Mode)", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mode_label(c.mode), c.label);
    EXPECT_EQ(asks_about_findings(c.mode), c.asks) << c.label;
  }
}

}  // namespace
}  // namespace voidscan
