// Whole-program runs on a drive whose root holds the user's own files beside
// the program's work files, as a home directory or a project tree does: the
// end of the run deletes its own WORK.TMP, WORK.OUT and WORK.SUB and nothing
// else, with the built-in interpreter and with a COMSPEC interpreter; and a
// work file's name held by anything that is not the run's own file is never
// written or deleted: the run ends with its error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testsupport/fake_interpreter.h"
#include "testsupport/run_helpers.h"

namespace voidscan::testing {
namespace {

constexpr uid_t kNobody = 65534;

// The user's own files of the root, with what each holds; every name but a
// work file's own three.
const std::map<std::string, std::string> kUsersFiles = {
    {"work.txt", "notes"},     {"Work.odt", "a document"}, {"WORK", "no extension"},
    {"Work.", "a dot alone"},  {"work.tmp ", "a blank"},   {"WORK.SUB~", "an editor's backup"},
    {"worK.TMP.bak", "a copy"}};

bool finished(const ProgramResult& result) {
  return result.output.find("Finished!") != std::string::npos;
}

TEST(WorkFilesRunTest, TheCleanUpTakesOnlyTheRunsOwnWorkFiles) {
  struct Case {
    const char* mode;
    bool comspec;
  };
  const Case cases[] = {{"/T", false}, {"/D", false}, {"/T", true}, {"/D", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.comspec ? " with COMSPEC" : " built-in"));
    TempDrive drive;
    TempDrive outside;
    drive.make_dirs({"keep", "b/c", "full"});
    drive.write_file("full/file", "x");
    drive.write_file("nodelete.sub", "C:\\KEEP\r\n");
    for (const auto& [name, contents] : kUsersFiles) drive.write_file(name, contents);
    ASSERT_EQ(::symlink("work.txt", drive.host("work.lnk").c_str()), 0);
    // What a run killed earlier left behind, the user's own.
    drive.write_file("WORK.OUT", "stale");
    const std::vector<std::string> empty_before = find_empty_dos_paths(drive);

    ProgramRun run;
    run.arguments = {c.mode};
    run.environment["VOIDSCAN_DRIVE"] = drive.path();
    if (c.comspec) {
      run.environment["COMSPEC"] = install_fake_interpreter(outside);
      run.environment["LOG"] = outside.host("log");
    } else {
      run.unset = {"COMSPEC"};
    }
    const ProgramResult result = run_program(run);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_TRUE(finished(result)) << result.output;

    for (const auto& [name, contents] : kUsersFiles) {
      EXPECT_TRUE(drive.exists(name) && drive.read_file(name) == contents) << name;
    }
    struct stat st;
    EXPECT_EQ(::lstat(drive.host("work.lnk").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    std::set<std::string> expected = {"b", "full", "keep", "nodelete.sub", "work.lnk"};
    for (const auto& [name, contents] : kUsersFiles) expected.insert(name);
    if (std::string(c.mode) == "/T") {
      expected.insert("empty.sub");
      EXPECT_EQ(reported(drive), empty_before);
    } else {
      EXPECT_EQ(drive.empty_directories(), (std::vector<std::string>{"b", "keep"}));
    }
    const std::vector<std::string> root = drive.root_entries();
    EXPECT_EQ(std::set<std::string>(root.begin(), root.end()), expected);

    if (c.comspec) {
      // The interpreter is asked to delete the work files by name, one by
      // one, never by a pattern.
      std::set<std::string> deleted;
      for (const std::string& line : crlf_lines(outside.read_file("log"))) {
        for (size_t start = 0, end; start < line.size(); start = end + 1) {
          end = line.find('\n', start);
          if (end == std::string::npos) end = line.size();
          const std::string command = line.substr(start, end - start);
          if (command.rfind("del ", 0) == 0) deleted.insert(command);
        }
      }
      EXPECT_EQ(deleted, (std::set<std::string>{"del \\work.tmp > NUL", "del \\work.out > NUL",
                                                "del \\work.sub > NUL"}));
    }
  }
}

// With COMSPEC the program knows its work files by what the interpreter
// leaves under their names: another user's file that took the candidate
// list's name instead of the rename is never read as the list.
TEST(WorkFilesRunTest, WithCOMSPECAnotherUsersFileUnderTheListsNameIsNeverRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  TempDrive drive;
  TempDrive outside;
  drive.make_dirs({"a", "forged"});
  ProgramRun run;
  run.arguments = {"/T"};
  run.environment["VOIDSCAN_DRIVE"] = drive.path();
  run.environment["COMSPEC"] = install_fake_interpreter(outside);
  run.environment["LOG"] = outside.host("log");
  run.environment["TAKE_LIST"] = "1";
  const ProgramResult result = run_program(run);
  EXPECT_EQ(result.exit_code, 75) << result.output;
  EXPECT_NE(result.output.find("Path/File access error in module VOIDSCAN"), std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("FORGED"), std::string::npos) << result.output;
  EXPECT_EQ(drive.read_file("work.tmp"), "C:\\FORGED\\\r\n");
  EXPECT_FALSE(drive.exists("empty.sub"));
}

// Whatever holds a work file's name that is not a file of the run's own
// (one regular file of the drive, the user's, with one link) is left as it
// was, never written through and never deleted, and the run ends with
// "Path/File access error".
TEST(WorkFilesRunTest, AWorkFilesNameHeldByAnythingElseEndsTheRunUntouched) {
  struct Case {
    const char* what;
    const char* name;  // the entry that holds a work file's name
    bool root_only;
  };
  const Case cases[] = {
      {"a link to a file outside", "work.tmp", false},
      {"a file of two links", "work.out", false},
      {"a FIFO", "work.sub", false},
      {"a directory", "WORK.TMP", false},
      {"another user's file", "Work.Sub", true},
      {"a link beside the run's own work file", "WORK.SUB", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.root_only && ::geteuid() != 0) {
      std::cout << "skipped without root (needs two users): " << c.what << "\n";
      continue;
    }
    TempDrive drive;
    TempDrive outside;  // on the same file system, so a hard link can reach it
    drive.make_dirs({"a/e"});
    outside.write_file("precious", "keep me");
    const std::string what = c.what;
    const std::string at = drive.host(c.name);
    if (what == "a link to a file outside") {
      ASSERT_EQ(::symlink(outside.host("precious").c_str(), at.c_str()), 0);
    } else if (what == "a file of two links") {
      ASSERT_EQ(::link(outside.host("precious").c_str(), at.c_str()), 0);
    } else if (what == "a FIFO") {
      ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
    } else if (what == "a directory") {
      drive.make_dirs({std::string(c.name) + "/inside"});
    } else if (what == "another user's file") {
      drive.write_file(c.name, "theirs");
      ASSERT_EQ(::chown(at.c_str(), kNobody, kNobody), 0);
    } else {
      // The byte-equal name is the run's own; its case twin is not.
      drive.write_file("work.sub", "stale");
      ASSERT_EQ(::symlink(outside.host("precious").c_str(), at.c_str()), 0);
    }
    struct stat before;
    ASSERT_EQ(::lstat(at.c_str(), &before), 0);
    const ProgramResult result = run_voidscan(drive, "/T");
    EXPECT_EQ(result.exit_code, 75) << result.output;
    EXPECT_NE(result.output.find("Path/File access error in module VOIDSCAN"), std::string::npos)
        << result.output;
    EXPECT_FALSE(finished(result));
    struct stat after;
    if (::lstat(at.c_str(), &after) != 0) {
      ADD_FAILURE() << c.name << " was deleted";
      continue;
    }
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(outside.read_file("precious"), "keep me");
    if (what == "another user's file") {
      EXPECT_EQ(drive.read_file(c.name), "theirs");
    }
    if (what == "a directory") {
      EXPECT_TRUE(drive.exists(std::string(c.name) + "/inside"));
    }
    EXPECT_TRUE(drive.exists("a/e"));
  }
}

}  // namespace
}  // namespace voidscan::testing
