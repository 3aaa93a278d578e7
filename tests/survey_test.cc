// Whole-program runs of the survey in Test mode on temporary drives, with
// standard output redirected and no terminal.
#include <gtest/gtest.h>

#include <sstream>

#include "testsupport/run_helpers.h"
#include "testsupport/temp_drive.h"

namespace voidscan::testing {
namespace {

// Builds the report a run should write, straight from the file system: one line per empty
// directory, in the drive's preorder with siblings in byte order. The tests compare whole vectors,
// so a wrong order fails just as a missing or extra line does. Call it before the run, so that the
// expectation cannot reflect anything the run did.
std::vector<std::string> expected_report(const TempDrive& drive) {
  std::vector<std::string> lines;
  for (const std::string& dir : drive.empty_directories())
    lines.push_back(dos_path_of(dir) + " is Empty!");
  return lines;
}

void expect_no_work_files(const TempDrive& drive) {
  // The dot is part of the match and case counts: "work" and "workers.txt" pass, "work.out" fails.
  // A name shorter than five characters is compared whole.
  for (const std::string& name : drive.root_entries()) {
    EXPECT_NE(name.substr(0, 5), "work.") << name;
  }
}

TEST(SurveyTest, TestModeReportsExactlyTheEmptyDirectoriesOfAGeneratedTree) {
  TempDrive drive;
  drive.make_tree(2000);
  const std::vector<std::string> expected = expected_report(drive);
  // Guards against a tree with so few empty directories that an exact match would prove little.
  ASSERT_GT(expected.size(), 100u);
  const std::vector<std::string> files_before = drive.regular_files();

  const ProgramResult result = run_voidscan(drive, "/T");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(crlf_lines(drive.read_file("empty.sub")), expected);
  expect_no_work_files(drive);
  EXPECT_NE(result.output.find("Finished!\r\n"), std::string::npos);
  std::vector<std::string> files_after = drive.regular_files();
  // The report is the one file the run may add, so it is taken out before the two listings are
  // compared.
  files_after.erase(std::remove(files_after.begin(), files_after.end(), "empty.sub"),
                    files_after.end());
  EXPECT_EQ(files_after, files_before);
  EXPECT_EQ(drive.empty_directories().size(), expected.size());  // nothing removed
}

TEST(SurveyTest, TestModeHandlesAwkwardNames) {
  TempDrive drive;
  // 228 characters in all, though each component stays within the usual 255-byte limit for a file
  // name.
  const std::string deep = "deep/" + std::string(60, 'd') + "/" + std::string(60, 'e') + "/" +
                           std::string(60, 'f') + "/" + std::string(40, 'g');
  // Several names hold line breaks, control bytes or a byte that is not valid UTF-8, and one
  // imitates a directory listing's heading after its newline. The literal after \x9b is split
  // because a hex escape would otherwise swallow the digits 31.
  drive.make_dirs({"Mixed Case/Inner", "with blank ", " leading blank", ".hidden/empty",
                   "Caf\xc3\xa9", "latin\xe9", "new\nline", "carriage\rreturn", "back\\slash",
                   "eof\x1a"
                   "mark",
                   "esc\x1b[2J",
                   "c1\x9b"
                   "31m",
                   deep, "forge\n Directory of  C:\\SOME\\*.*", "full/keep"});
  drive.write_file("full/keep/file.txt", "x");
  drive.write_file("Mixed Case/.keep", "");
  const std::vector<std::string> expected = expected_report(drive);

  const ProgramResult result = run_voidscan(drive, "/t");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(crlf_lines(drive.read_file("empty.sub")), expected);
  expect_no_work_files(drive);
}

TEST(SurveyTest, EmptinessFollowsEveryKindOfEntry) {
  TempDrive drive;
  drive.make_dirs(
      {"onefile", "readonly", "onlysub/child", "onlyhidden", "nothing", "link", "fifo"});
  drive.write_file("onefile/a.txt", "a");
  drive.write_file("readonly/r.txt", "r");
  chmod(drive.host("readonly/r.txt").c_str(), 0444);
  drive.write_file("onlyhidden/.hidden", "");
  // The link's target is a directory, yet the link counts as an entry of its parent and adds no
  // line of its own to the report.
  symlink("/tmp", drive.host("link/to-tmp").c_str());
  mkfifo(drive.host("fifo/pipe").c_str(), 0644);

  const ProgramResult result = run_voidscan(drive, "/T");
  EXPECT_EQ(result.exit_code, 0);
  // ONLYSUB is absent because its empty child is itself an entry.
  EXPECT_EQ(crlf_lines(drive.read_file("empty.sub")),
            (std::vector<std::string>{"C:\\NOTHING is Empty!", "C:\\ONLYSUB\\CHILD is Empty!"}));
}

TEST(SurveyTest, RunThatFindsNothingKeepsThePreviousReport) {
  TempDrive drive;
  drive.make_dirs({"full"});
  drive.write_file("full/f", "x");
  drive.write_file("EMPTY.SUB", "C:\\OLD is Empty!\r\n");
  EXPECT_EQ(run_voidscan(drive, "/T").exit_code, 0);
  EXPECT_EQ(drive.read_file("EMPTY.SUB"), "C:\\OLD is Empty!\r\n");
  // On a case-sensitive file system a lower-case report would be a second file beside the old one.
  EXPECT_FALSE(drive.exists("empty.sub"));

  drive.make_dirs({"now empty"});
  EXPECT_EQ(run_voidscan(drive, "/T").exit_code, 0);
  // The existing file is the report, whatever the case of its name.
  EXPECT_EQ(drive.read_file("EMPTY.SUB"), "C:\\NOW EMPTY is Empty!\r\n");
}

TEST(SurveyTest, LeftoverWorkFilesAreCleanedButReportAndProtectionListStay) {
  TempDrive drive;
  drive.make_dirs({"a"});
  drive.write_file("work.out", "stale");
  drive.write_file("WORK.SUB", "stale");
  drive.write_file("WORK.BAK", "the user's");
  drive.write_file("work", "the user's");
  drive.write_file("nodelete.sub", "C:\\A\r\n");
  drive.write_file("workers.txt", "keep");
  EXPECT_EQ(run_voidscan(drive, "/T").exit_code, 0);
  // Upper-case names sort first in byte order. The empty directory "a" is what makes the run write
  // empty.sub.
  EXPECT_EQ(drive.root_entries(),
            (std::vector<std::string>{"WORK.BAK", "a", "empty.sub", "nodelete.sub", "work",
                                      "workers.txt"}));
}

TEST(SurveyTest, StartupRefusalWhenTheDriveNamesNoDirectory) {
  ProgramRun run;
  run.arguments = {"/T"};
  // Set by hand, since run_voidscan takes a TempDrive, whose directory exists.
  run.environment["VOIDSCAN_DRIVE"] = "/nonexistent/voidscan-drive";
  const ProgramResult result = run_program(run);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.output,
            "\r\nVOIDSCAN_DRIVE names no directory: /nonexistent/voidscan-drive\r\n");
}

}  // namespace
}  // namespace voidscan::testing
