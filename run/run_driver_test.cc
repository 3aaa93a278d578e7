/*
 * Checks the run's entry point without a survey: how arguments become a command tail, which tails
 * choose a mode, and what the help screen leaves on the console. The tail and mode functions are
 * called directly with tables of cases. The help path goes through run_driver itself, whose end
 * arrives as a RunEnd exception, and the last test pins the texts that the screen test compares
 * against.
 */
#include "run/run_driver.h"

#include <gtest/gtest.h>

#include "console/screen.h"
#include "console/termination.h"
#include "dos/upper_case.h"
#include "host/host_file_system.h"
#include "run/fixed_screens.h"

namespace voidscan {
namespace {

TEST(RunDriverTest, CommandTailJoinsArgumentsAndDropsOnlyLeadingBlanks) {
  struct Case {
    std::vector<std::string> arguments;
    std::string tail;
  } cases[] = {
      {{}, ""},           {{"/t"}, "/t"},          {{"  /T"}, "/T"},   {{"/T "}, "/T "},
      {{"\t/T"}, "\t/T"}, {{"/T", "/I"}, "/T /I"}, {{"", "/D"}, "/D"},
  };
  // Blanks are dropped after joining: an empty argument before "/D" gives " /D", which becomes
  // "/D".
  for (const Case& c : cases) EXPECT_EQ(command_tail(c.arguments), c.tail);
}

TEST(RunDriverTest, OnlyTheThreeSwitchesExactlyChooseAMode) {
  struct Case {
    const char* tail;
    const char* label;
    std::optional<RunMode> mode;
  } cases[] = {
      {"/t", "(TEST Mode)", RunMode::Test},
      {"/I", "(INTERACTIVE Mode)", RunMode::Interactive},
      {"/d", "(DELETE Mode)", RunMode::Delete},
      {"", "", std::nullopt},
      {"/X", "", std::nullopt},
      {"T", "", std::nullopt},
      {"/TEST", "", std::nullopt},
      {"-T", "", std::nullopt},
      {"/T /I", "", std::nullopt},
      {"/T ", "", std::nullopt},
      {"\t/T", "", std::nullopt},
  };
  for (const Case& c : cases) {
    // Upper-casing comes first, as in run_driver, because the switch comparison is exact: "/t"
    // matches, but "/T " with its trailing blank does not.
    EXPECT_EQ(mode_label_for(upper_case(c.tail)), c.label) << c.tail;
    EXPECT_EQ(run_mode_for(upper_case(c.tail)), c.mode) << c.tail;
  }
}

TEST(RunDriverTest, HelpScreenScrollsTheTitleOffAndEndsOnRow24) {
  LinuxFileSystem files;
  RunState state(files);
  Console& screen = state.console.screen;
  bool ended = false;
  try {
    // "/TEST" is no switch, so the run ends at the help screen before either pass, and no drive
    // has to be set.
    run_driver("/TEST", state);
  } catch (const RunEnd& end) {
    ended = !end.stopped && end.error == 0;
  }
  ASSERT_TRUE(ended);
  // Banner rows 2 to 4 on rows 1 to 3, help lines on rows 4 to 23.
  for (int row = 1; row <= 3; ++row) {
    EXPECT_EQ(screen.row_text(row).substr(0, banner_lines()[row].size()), banner_lines()[row]);
  }
  for (int i = 0; i < 20; ++i) {
    const std::string_view line = help_lines()[i];
    // The padding count is unsigned, so a line over 80 bytes would wrap it to a huge length.
    EXPECT_EQ(screen.row_text(4 + i), std::string(line) + std::string(80 - line.size(), ' ')) << i;
  }
  EXPECT_EQ(screen.row_text(24), std::string(80, ' '));
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(screen.column(), 1);
  EXPECT_TRUE(state.mode_label.empty());
}

TEST(RunDriverTest, FixedScreensHaveTheirLayout) {
  EXPECT_EQ(banner_lines()[0].size(), 65u);
  // 9 blanks and 56 rule characters make 65, the width of the title line.
  EXPECT_EQ(banner_lines()[2], std::string(9, ' ') + std::string(56, '\xC4'));
  const std::string& credit = banner_lines()[1];
  EXPECT_EQ(credit.substr(0, 21), std::string(17, ' ') + ">>> ");
  EXPECT_EQ(credit.substr(credit.size() - 4), " <<<");
  EXPECT_LE(credit.size(), 80u);
  for (std::string_view line : help_lines()) EXPECT_LE(line.size(), 79u) << line;
  // The project lines name the version being run.
  const std::string_view named = "VOIDSCAN " VOIDSCAN_VERSION " for Linux";
  EXPECT_EQ(help_lines()[15].substr(0, named.size()), named);
  // and the companion that turns the report into host paths.
  EXPECT_NE(help_lines()[16].find("man voidscan-paths"), std::string_view::npos);
  EXPECT_EQ(help_lines()[17].substr(0, 15), "voidscan-paths:");
}

}  // namespace
}  // namespace voidscan
