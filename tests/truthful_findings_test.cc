// Whole-program runs on trees where the easy answer would be wrong: names
// holding wildcard bytes, directories the user cannot read, and too few
// descriptors. Every finding is checked against find's own view of the
// drive, and nothing that holds anything may ever be reported or removed.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "tests/run_helpers.h"
#include "tests/temp_drive.h"

namespace voidscan::testing {
namespace {

// The empty directories of the drive as `find DRIVE -mindepth 1 -type d
// -empty` sees them (run through `prefix`, e.g. as another user), as the
// DOS paths the report names them by, sorted.
std::vector<std::string> find_empty(const TempDrive& drive, const std::string& prefix = "") {
  const std::string command =
      prefix + " find '" + drive.path() + "' -mindepth 1 -type d -empty -print0 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::vector<std::string> found;
  if (pipe == nullptr) return found;
  std::string all;
  char buffer[4096];
  size_t got;
  while ((got = ::fread(buffer, 1, sizeof buffer, pipe)) > 0) all.append(buffer, got);
  ::pclose(pipe);
  size_t start = 0;
  while (start < all.size()) {
    const size_t end = all.find('\0', start);
    const std::string path = all.substr(start, end - start);
    found.push_back(dos_path_of(path.substr(drive.path().size() + 1)));
    start = end + 1;
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The directories named by the report file, sorted.
std::vector<std::string> reported(const TempDrive& drive) {
  std::vector<std::string> paths;
  if (!drive.exists("empty.sub")) return paths;
  const std::string tail = " is Empty!";
  for (const std::string& line : crlf_lines(drive.read_file("empty.sub"))) {
    if (line.size() > tail.size()) paths.push_back(line.substr(0, line.size() - tail.size()));
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The directories the run announced it was deleting, sorted.
std::vector<std::string> announced_deletions(const std::string& output) {
  std::vector<std::string> paths;
  for (const std::string& line : crlf_lines(output)) {
    if (line.rfind("Deleting ", 0) == 0) paths.push_back(line.substr(9));
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Names with "*" and "?", beside siblings those would match as wildcards.
const std::vector<std::string> kWildcardDirs = {
    "a*b",      "axb",   "q?",        "qx",        "n*/inner", "nx/inner", "full*",
    "deep?/x*", "*",     "?",         "*.*",       "x",        "e*f/g?h",  "e*f/gxh",
};
const std::vector<std::string> kWildcardFiles = {"a*b/file", "q?/f", "n*/inner/f", "*/k",
                                                 "full*/k",  "?/k",  "e*f/g?h/k"};

TEST(TruthfulFindingsTest, NamesWithWildcardBytesAreReportedAndRemovedByThatNameAlone) {
  TempDrive drive;
  drive.make_dirs(kWildcardDirs);
  for (const std::string& file : kWildcardFiles) drive.write_file(file, "x");
  const std::vector<std::string> expected = find_empty(drive);
  ASSERT_EQ(expected, (std::vector<std::string>{"C:\\*.*", "C:\\AXB", "C:\\DEEP?\\X*",
                                                "C:\\E*F\\GXH", "C:\\NX\\INNER", "C:\\QX", "C:\\X"}));

  const ProgramResult test = run_voidscan(drive, "/T");
  EXPECT_NE(test.output.find("Finished!"), std::string::npos) << test.output;
  EXPECT_EQ(reported(drive), expected) << test.output;

  // Delete mode, with the empty "*.*" protected by its own name: every other
  // empty one goes, each under its own name, and nothing that held
  // anything is touched.
  drive.write_file("nodelete.sub", "C:\\*.*\r\n");
  const ProgramResult del = run_voidscan(drive, "/D");
  EXPECT_NE(del.output.find("C:\\*.* is protected!  Not deleting it!"), std::string::npos)
      << del.output;
  std::vector<std::string> deleted = expected;
  deleted.erase(std::find(deleted.begin(), deleted.end(), "C:\\*.*"));
  EXPECT_EQ(announced_deletions(del.output), deleted) << del.output;
  for (const std::string& dir : deleted) {
    EXPECT_NE(del.output.find(dir + " has been deleted!"), std::string::npos) << dir;
  }
  EXPECT_TRUE(drive.exists("*.*"));
  for (const std::string& file : kWildcardFiles) EXPECT_TRUE(drive.exists(file)) << file;
  // "deep?" became empty once "x*" went; it was not empty when it was checked.
  EXPECT_EQ(find_empty(drive), (std::vector<std::string>{"C:\\*.*", "C:\\DEEP?", "C:\\NX"}));
}

}  // namespace
}  // namespace voidscan::testing
