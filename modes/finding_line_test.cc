/*
 * Checks that finding_directory undoes finding_line, and that lines with a different ending or no
 * directory give an empty result.
 */
#include "modes/finding_line.h"

#include <gtest/gtest.h>

#include <string>

namespace voidscan {
namespace {

TEST(FindingLineTest, TheDirectoryComesBackFromItsFindingLine) {
  // The third path ends in upper-case " IS EMPTY!", which must not be taken for the ending.
  for (const char* directory : {"C:\\A", "C:\\A\\B C", "C:\\ IS EMPTY!", "C:"}) {
    const std::string line = finding_line(directory);
    EXPECT_EQ(line, std::string(directory) + " is Empty!");
    EXPECT_EQ(finding_directory(line), directory);
  }
}

TEST(FindingLineTest, ALineWithoutTheEndingOrWithNothingBeforeItNamesNoDirectory) {
  for (const char* line :
       {"", "C:\\A", " is Empty!", "C:\\A is empty!", "C:\\A is Empty! ", "C:\\A is Empty"}) {
    EXPECT_TRUE(finding_directory(line).empty()) << line;
  }
}

}  // namespace
}  // namespace voidscan
