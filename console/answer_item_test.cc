#include "console/answer_item.h"

#include <gtest/gtest.h>

namespace voidscan {
namespace {

TEST(AnswerItemTest, OneItemPerLine) {
  struct Case {
    const char* line;
    std::optional<std::string> item;  // nullopt: malformed
  } cases[] = {
      {"y", "y"},
      {"   y   ", "y"},
      {"\"y\"", "y"},
      {"y\"", "y\""},          // a quote after the start is an ordinary byte
      {"\" y n \"", " y n "},  // blanks inside quotes stay
      {"\"y", "y"},            // no closing quote: to the end of the line
      {"\"y\"   ", "y"},
      {"\t\n y", "y"},               // tabs and line feeds skipped in front
      {"\"y\" \t\n", "y"},           // and after the item
      {"y\t", "y\t"},                // unquoted: only blanks are trimmed
      {"Yes please", "Yes please"},  // inner blanks and case stay
      {"", ""},
      {"    ", ""},
      {"\"\"", ""},
      {"y,n", std::nullopt},
      {"y,", std::nullopt},
      {",", std::nullopt},
      {"\"y\" n", std::nullopt},  // text after a closing quote
      {"\"y\",", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer_item(c.line), c.item) << testing::PrintToString(std::string(c.line));
  }
}

}  // namespace
}  // namespace voidscan
