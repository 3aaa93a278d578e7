// Whole-program runs of Delete mode on temporary drives, standard output
// redirected, no terminal.
#include <gtest/gtest.h>

#include <algorithm>

#include "testsupport/run_helpers.h"

namespace voidscan::testing {
namespace {

TEST(DeleteModeRunTest, ProtectionListDecidesWhatSurvives) {
  struct Case {
    const char* list;
    bool save_survives;
  } cases[] = {
      {"c:\\games\\save\\\r\n", true},
      {"C:\\GAMES\\SAVE\r\n", true},
      {"GAMES\\SAVE\r\n", false},
      {"C:\\GAMES\\SAVE \r\n", false},
      // Lines ended the Unix way (echo, printf, an editor), by CR alone,
      // or not at all.
      {"C:\\OTHER\nC:\\GAMES\\SAVE\n", true},
      {"C:\\GAMES\\SAVE\n", true},
      {"C:\\OTHER\rC:\\GAMES\\SAVE\r", true},
      {"C:\\OTHER\n\rC:\\GAMES\\SAVE", true},
      {"C:\\GAMES\\SAVE \n", false},
      {"C:\\GAMES\nSAVE\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    drive.make_dirs({"games/save", "games/keep", "tmp"});
    drive.write_file("games/keep/file", "x");
    drive.write_file("nodelete.sub", c.list);
    const ProgramResult result = run_voidscan(drive, "/D");
    EXPECT_EQ(result.exit_code, 0) << c.list;
    EXPECT_EQ(drive.exists("games/save"), c.save_survives) << c.list;
    EXPECT_FALSE(drive.exists("tmp")) << c.list;
    EXPECT_TRUE(drive.exists("games/keep/file"));
    const std::string protected_line = "C:\\GAMES\\SAVE is protected!  Not deleting it!\r\n";
    EXPECT_EQ(result.output.find(protected_line) != std::string::npos, c.save_survives) << c.list;
    if (!c.save_survives) {
      EXPECT_NE(
          result.output.find("Deleting C:\\GAMES\\SAVE\r\nC:\\GAMES\\SAVE has been deleted!\r\n"),
          std::string::npos)
          << result.output;
    }
    EXPECT_EQ(drive.read_file("nodelete.sub"), c.list);
  }
}

// The host keeps three separate directories, but all three match the one line C:\DATA\SAVE, so
// that line must protect each of them.
TEST(DeleteModeRunTest, NamesDifferingOnlyInCaseAreAllProtected) {
  TempDrive drive;
  drive.make_dirs({"data/Save", "data/SAVE", "data/save"});
  drive.write_file("nodelete.sub", "C:\\DATA\\SAVE\r\n");
  EXPECT_EQ(run_voidscan(drive, "/D").exit_code, 0);
  EXPECT_TRUE(drive.exists("data/Save"));
  EXPECT_TRUE(drive.exists("data/SAVE"));
  EXPECT_TRUE(drive.exists("data/save"));
}

TEST(DeleteModeRunTest, MissingProtectionListStopsBeforeAnythingIsRemoved) {
  TempDrive drive;
  drive.make_dirs({"a", "b/c"});
  const ProgramResult result = run_voidscan(drive, "/D");
  EXPECT_EQ(result.exit_code, 53);  // "File not found"
  EXPECT_TRUE(drive.exists("a"));
  EXPECT_TRUE(drive.exists("b/c"));
  EXPECT_TRUE(drive.exists("work.tmp"));
  // Standard output is a file: the report line lands there and no key is awaited.
  const std::string report = "\r\nFile not found in module VOIDSCAN at address ";
  const size_t at = result.output.find(report);
  ASSERT_NE(at, std::string::npos) << result.output;
  // The address is nine characters, four digits on each side of a colon, so the colon has index 4.
  // After it only the line end may follow, which shows that the report is the last output.
  const std::string location = result.output.substr(at + report.size(), 9);
  EXPECT_EQ(result.output.substr(at + report.size() + 9), "\r\n");
  EXPECT_EQ(location[4], ':');
  EXPECT_EQ(result.output.find("Hit any key"), std::string::npos);

  // The next normal run deletes the work files left behind.
  drive.write_file("nodelete.sub", "");
  EXPECT_EQ(run_voidscan(drive, "/D").exit_code, 0);
  EXPECT_FALSE(drive.exists("work.tmp"));
  EXPECT_FALSE(drive.exists("a"));
}

TEST(DeleteModeRunTest, GeneratedTreeLosesOnlyDirectoriesThatWereEmpty) {
  TempDrive drive;
  drive.make_tree(2000);
  drive.write_file("nodelete.sub", "");
  const std::vector<std::string> files_before = drive.regular_files();
  const std::vector<std::string> empty_before = drive.empty_directories();

  EXPECT_EQ(run_voidscan(drive, "/D").exit_code, 0);
  EXPECT_EQ(drive.regular_files(), files_before);
  for (const std::string& dir : empty_before) EXPECT_FALSE(drive.exists(dir)) << dir;
  // What is empty now became empty when its last child went later in the run.
  for (const std::string& dir : drive.empty_directories()) {
    const bool had_empty_child =
        std::any_of(empty_before.begin(), empty_before.end(),
                    [&](const std::string& e) { return e.rfind(dir + "/", 0) == 0; });
    EXPECT_TRUE(had_empty_child) << dir;
  }
}

}  // namespace
}  // namespace voidscan::testing
