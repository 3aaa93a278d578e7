#include "dos/work_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "dos/drive_name.h"

namespace voidscan {
namespace {

TEST(WorkFilesTest, OnlyTheUpperCasedNamesOfTheThreeWorkFilesAreWorkFiles) {
  struct Case {
    const char* upper;
    bool work_file;
  } cases[] = {
      {"WORK.TMP", true},      {"WORK.OUT", true},  {"WORK.SUB", true},
      {"work.tmp", false},     {"Work.Sub", false}, {"EMPTY.SUB", false},
      {"NODELETE.SUB", false}, {"WORK.TM", false},  {"WORK.TMPX", false},
      {"\\WORK.SUB", false},   {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_work_file_name(c.upper), c.work_file) << c.upper;
}

TEST(WorkFilesTest, TheCleanUpDeletesEveryFileThePassesMake) {
  const std::string_view deleted[] = {kWorkFileNames[0], kWorkFileNames[1], kWorkFileNames[2]};
  for (const std::string_view made :
       {std::string_view(kCandidateList), std::string_view(kCandidateDraft),
        std::string_view(kListingFile).substr(1)}) {
    EXPECT_NE(std::find(std::begin(deleted), std::end(deleted), made), std::end(deleted)) << made;
  }
}

TEST(DriveNameTest, FullNamesBeginWithTheDriveAndAreUpperCased) {
  EXPECT_EQ(std::string(kDrivePrefix), "C:");
  EXPECT_EQ(std::string(kDriveRoot), "C:\\");
  EXPECT_EQ(full_dos_name(kProtectionList), "C:\\NODELETE.SUB");
  EXPECT_EQ(full_dos_name(kReportFile), "C:\\EMPTY.SUB");
  EXPECT_EQ(full_dos_name(kListingFile), "C:\\WORK.SUB");
}

}  // namespace
}  // namespace voidscan
