/*
 * Checks parse_command_line() against two tables: lines with the parts expected of them, and lines
 * that must yield nothing.
 */
#include "system/command_line.h"

#include <gtest/gtest.h>

namespace voidscan {
namespace {

TEST(CommandLineTest, TakesApartTheLinesAsTheDosInterpreterDoes) {
  struct Case {
    const char* line;
    const char* verb;
    const char* arguments;
    std::vector<std::string> switches;
    std::optional<std::string> output;
  } cases[] = {
      {"dir \\*.* > \\work.tmp /S /U", "DIR", "\\*.*", {"S", "U"}, "\\work.tmp"},
      {"del \\work.tmp > NUL", "DEL", "\\work.tmp", {}, "NUL"},
      {"ren \\work.out \\work.tmp > NUL", "REN", "\\work.out \\work.tmp", {}, "NUL"},
      {"dir C:\\MY DIR\\A>B\\*.* > \\work.sub", "DIR", "C:\\MY DIR\\A>B\\*.*", {}, "\\work.sub"},
      {"DiR\\*.*/s>x", "DIR", "\\*.*", {"S"}, "x"},
      {"  del   \\work.*  ", "DEL", "\\work.*", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<CommandLine> got = parse_command_line(c.line);
    // Ends the test on nullopt, since the checks below dereference the result.
    ASSERT_TRUE(got) << c.line;
    EXPECT_EQ(got->verb, c.verb) << c.line;
    EXPECT_EQ(got->arguments, c.arguments) << c.line;
    EXPECT_EQ(got->switches, c.switches) << c.line;
    EXPECT_EQ(got->output, c.output) << c.line;
  }
}

TEST(CommandLineTest, NoCommandWordOrNoRedirectionTargetIsNoCommand) {
  // The first four have no command word: cutting "> x" out leaves only a blank, and "\dir" does
  // not start with a letter. In the last two the target is empty, as a "/" ends it at once.
  for (const char* line : {"", "   ", "> x", "\\dir", "dir \\*.* >", "dir > /S"}) {
    EXPECT_FALSE(parse_command_line(line)) << line;
  }
}

}  // namespace
}  // namespace voidscan
