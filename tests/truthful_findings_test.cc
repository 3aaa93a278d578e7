// Whole-program runs on trees where the easy answer would be wrong: names
// holding wildcard bytes, directories the user cannot read, and too few
// descriptors. Every finding is checked against find's own view of the
// drive, and nothing that holds anything may ever be reported or removed.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <utility>

#include "testsupport/run_helpers.h"
#include "testsupport/temp_drive.h"

namespace voidscan::testing {
namespace {

// A screen line as the 80 columns show it.
std::string on_screen(const std::string& line) { return line.substr(0, 80); }

// The "Deleting" lines of a run, sorted; `last` receives the last one.
std::vector<std::string> deleting_lines(const std::string& output, std::string* last = nullptr) {
  std::vector<std::string> lines;
  for (const std::string& line : crlf_lines(output)) {
    if (line.rfind("Deleting ", 0) == 0) lines.push_back(line);
  }
  if (last != nullptr) *last = lines.empty() ? "" : lines.back();
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The "Deleting" lines that the removal of `dirs` shows, sorted.
std::vector<std::string> deleting_lines_for(const std::vector<std::string>& dirs) {
  std::vector<std::string> lines;
  for (const std::string& dir : dirs) lines.push_back(on_screen("Deleting " + dir));
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Names with "*" and "?", beside siblings those would match as wildcards.
const std::vector<std::string> kWildcardDirs = {
    "a*b",      "axb", "q?", "qx",  "n*/inner", "nx/inner", "full*",
    "deep?/x*", "*",   "?",  "*.*", "x",        "e*f/g?h",  "e*f/gxh",
};
const std::vector<std::string> kWildcardFiles = {"a*b/file", "q?/f", "n*/inner/f", "*/k",
                                                 "full*/k",  "?/k",  "e*f/g?h/k"};

TEST(TruthfulFindingsTest, NamesWithWildcardBytesAreReportedAndRemovedByThatNameAlone) {
  TempDrive drive;
  drive.make_dirs(kWildcardDirs);
  for (const std::string& file : kWildcardFiles) drive.write_file(file, "x");
  const std::vector<std::string> expected = find_empty_dos_paths(drive);
  ASSERT_EQ(expected,
            (std::vector<std::string>{"C:\\*.*", "C:\\AXB", "C:\\DEEP?\\X*", "C:\\E*F\\GXH",
                                      "C:\\NX\\INNER", "C:\\QX", "C:\\X"}));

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
  EXPECT_EQ(deleting_lines(del.output), deleting_lines_for(deleted)) << del.output;
  for (const std::string& dir : deleted) {
    EXPECT_NE(del.output.find(dir + " has been deleted!"), std::string::npos) << dir;
  }
  EXPECT_TRUE(drive.exists("*.*"));
  for (const std::string& file : kWildcardFiles) EXPECT_TRUE(drive.exists(file)) << file;
  // "deep?" became empty once "x*" went; it was not empty when it was checked.
  EXPECT_EQ(find_empty_dos_paths(drive),
            (std::vector<std::string>{"C:\\*.*", "C:\\DEEP?", "C:\\NX"}));
}

const std::vector<std::string> kNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                          "--clear-groups", "--"};

// voidscan `tail` on `drive` through `launcher`, built-in interpreter, no
// terminal.
ProgramResult run_through(const std::vector<std::string>& launcher, const TempDrive& drive,
                          const std::string& tail) {
  ProgramRun run;
  run.arguments = {tail};
  run.environment["VOIDSCAN_DRIVE"] = drive.path();
  run.unset = {"COMSPEC"};
  run.launcher = launcher;
  run.capture_errors = true;  // the loader's refusal is told there
  return run_program(run);
}

// Directories that hold a file and a subdirectory, in every mode that keeps
// an unprivileged user from seeing all of it, beside ones that can be seen.
class UnreadableTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the drive to another user";
    drive_.make_dirs({"locked/sub", "search-only/sub", "read-only/sub", "read-only/empty",
                      "open/empty", "open/locked-empty", "empty", "full"});
    for (const char* file : {"locked/f", "search-only/f", "read-only/f", "full/f"}) {
      drive_.write_file(file, "x");
    }
    // The user owns the drive, so that what it can neither read nor remove
    // is so by the modes alone.
    const std::string chown = "chown -R 65534:65534 '" + drive_.path() + "'";
    if (std::system(chown.c_str()) != 0) GTEST_SKIP() << "chown refused";
    ::chmod(drive_.host("locked").c_str(), 0000);
    ::chmod(drive_.host("search-only").c_str(), 0111);
    ::chmod(drive_.host("read-only").c_str(), 0444);
    ::chmod(drive_.host("open/locked-empty").c_str(), 0000);
    const ProgramResult probe = run_through(kNobody, drive_, "/?");
    if (probe.exit_code != 0 || probe.output.empty())
      GTEST_SKIP() << "setpriv cannot run the program";
  }
  TempDrive drive_;
};

TEST_F(UnreadableTreeTest, WhatTheUserCannotReadIsNeverReportedAskedAboutOrRemoved) {
  const std::vector<std::string> expected =
      find_empty_dos_paths(drive_, "setpriv --reuid=65534 --regid=65534 --clear-groups");
  ASSERT_EQ(expected, (std::vector<std::string>{"C:\\EMPTY", "C:\\OPEN\\EMPTY"}));

  const ProgramResult test = run_through(kNobody, drive_, "/T");
  EXPECT_NE(test.output.find("Finished!"), std::string::npos) << test.output;
  EXPECT_EQ(reported(drive_), expected) << test.output;

  // Interactive: asked only about the two, both answered no.
  ProgramRun ask;
  ask.arguments = {"/I"};
  ask.environment["VOIDSCAN_DRIVE"] = drive_.path();
  ask.unset = {"COMSPEC"};
  ask.launcher = kNobody;
  ask.input = std::string("N\rN\rN\rN\rN\r");
  const ProgramResult interactive = run_program(ask);
  EXPECT_NE(interactive.output.find("Finished!"), std::string::npos) << interactive.output;
  for (const char* unseen : {"LOCKED", "SEARCH-ONLY", "READ-ONLY"}) {
    EXPECT_EQ(interactive.output.find(std::string("C:\\") + unseen), std::string::npos)
        << unseen << "\n"
        << interactive.output;
  }

  drive_.write_file("nodelete.sub", "");
  ::chown(drive_.host("nodelete.sub").c_str(), 65534, 65534);
  const ProgramResult del = run_through(kNobody, drive_, "/D");
  EXPECT_NE(del.output.find("Finished!"), std::string::npos) << del.output;
  EXPECT_EQ(deleting_lines(del.output), deleting_lines_for(expected)) << del.output;
  EXPECT_FALSE(drive_.exists("empty"));
  EXPECT_FALSE(drive_.exists("open/empty"));
  for (const char* kept : {"locked", "search-only", "read-only", "open/locked-empty", "full/f"}) {
    EXPECT_TRUE(drive_.exists(kept)) << kept;
  }
  for (const char* mode : {"locked", "search-only", "read-only", "open/locked-empty"}) {
    ::chmod(drive_.host(mode).c_str(), 0755);
  }
  for (const char* kept : {"locked/sub", "locked/f", "search-only/sub", "search-only/f",
                           "read-only/sub", "read-only/empty", "read-only/f"}) {
    EXPECT_TRUE(drive_.exists(kept)) << kept;
  }
}

// The limits a descriptor sweep tries: every one where the program's own
// needs lie, fewer above.
std::vector<int> descriptor_limits() {
  std::vector<int> limits;
  for (int n = 8; n <= 32; ++n) limits.push_back(n);
  for (int n = 36; n <= 64; n += 4) limits.push_back(n);
  return limits;
}

bool ended_for_want_of_a_resource(const std::string& output) {
  return output.find("Too many files in module VOIDSCAN") != std::string::npos ||
         output.find("Out of memory in module VOIDSCAN") != std::string::npos ||
         output == "\r\nOut of memory\r\n";  // too short of memory or stack to start
}

// The program held to a prlimit `option` ("--nofile=N", "--as=BYTES"), and
// to one processor where asked.
std::vector<std::string> launcher_for(const std::string& option, bool one_processor) {
  std::vector<std::string> launcher = {"prlimit", option, "--"};
  if (one_processor) launcher.insert(launcher.end(), {"taskset", "-c", "0"});
  return launcher;
}

// A limit a survey runs under: the launcher that sets it, and how a failure
// names it. `lowest`: the first of a rising series of limits that starts
// below what the dynamic loader itself needs to load the program, which
// then never runs; the loader may refuse it and those after it, up to the
// first it lets through.
struct Limit {
  std::vector<std::string> launcher;
  std::string where;
  bool lowest = false;
};

// The loader's own refusal: a library it could not map.
bool refused_by_the_loader(const ProgramResult& result) {
  return result.exit_code == 127 &&
         result.errors.find("error while loading shared libraries") != std::string::npos;
}

// Runs a Test-mode survey of `drive` under each limit. Each run either
// reports exactly what find sees or ends with its numbered error; none lists
// a directory that holds anything or dies of a signal. Returns how many runs
// were exact.
int sweep_surveys(const TempDrive& drive, const std::vector<Limit>& limits) {
  const std::vector<std::string> expected = find_empty_dos_paths(drive);
  EXPECT_GT(expected.size(), 100u);
  int exact = 0;
  bool loaded = true;
  for (const Limit& limit : limits) {
    ::unlink(drive.host("empty.sub").c_str());
    const ProgramResult result = run_through(limit.launcher, drive, "/T");
    if (limit.lowest) loaded = false;
    if (!loaded && refused_by_the_loader(result)) continue;
    loaded = true;
    EXPECT_EQ(result.signal, 0) << limit.where << "\n" << result.output;
    const std::vector<std::string> found = reported(drive);
    EXPECT_TRUE(std::includes(expected.begin(), expected.end(), found.begin(), found.end()))
        << limit.where << ": a directory that holds something was reported";
    if (result.output.find("Finished!") != std::string::npos) {
      EXPECT_EQ(found, expected) << limit.where;
      ++exact;
    } else {
      EXPECT_TRUE(ended_for_want_of_a_resource(result.output)) << limit.where << "\n"
                                                               << result.output;
      EXPECT_TRUE(result.exit_code == 7 || result.exit_code == 67)
          << limit.where << ": exit status " << result.exit_code;
    }
  }
  EXPECT_TRUE(loaded) << "the loader refused every limit";
  return exact;
}

std::string processors_named(bool one_processor) {
  return one_processor ? " on one processor" : " on all";
}

// With too few descriptors, a survey either reports exactly what find sees
// or ends with its numbered error, whatever the limit and however many
// processors read ahead.
TEST(DescriptorSweepTest, EveryRunIsExactOrEndsWithItsError) {
  TempDrive drive;
  drive.make_tree(3000);
  std::vector<Limit> limits;
  for (const bool one_processor : {true, false}) {
    for (const int limit : descriptor_limits()) {
      limits.push_back({launcher_for("--nofile=" + std::to_string(limit), one_processor),
                        "-n " + std::to_string(limit) + processors_named(one_processor)});
    }
  }
  // The limits reach well into what a survey needs.
  EXPECT_GT(sweep_surveys(drive, limits), 20);
}

// Whether a sanitizer runs in the program: it reserves far more address
// space than any limit the sweep below tries.
bool address_space_taken_by_a_sanitizer() {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return VOIDSCAN_SANITIZED;
#endif
}

// With little address space (ulimit -v), the same: below about a third of a
// GiB the survey reads alone, and above that with as many threads as leave
// it its room.
TEST(AddressSpaceSweepTest, EveryRunIsExactOrEndsWithItsError) {
  if (address_space_taken_by_a_sanitizer()) {
    GTEST_SKIP() << "a sanitizer reserves more address space than the limits tried";
  }
  TempDrive drive;
  drive.make_tree(3000);
  // From below what the loader needs, in steps of 128 KiB up to 10 MiB,
  // where the program starts and memory first runs out; then in MiB.
  std::vector<int64_t> kibs;
  for (int64_t kib = 4 * 1024; kib < 10 * 1024; kib += 128) kibs.push_back(kib);
  for (int64_t mib = 10; mib <= 48; ++mib) kibs.push_back(mib * 1024);
  for (const int64_t mib : {300, 340, 420, 500, 700}) kibs.push_back(mib * 1024);
  std::vector<Limit> limits;
  for (const bool one_processor : {true, false}) {
    for (const int64_t kib : kibs) {
      limits.push_back({launcher_for("--as=" + std::to_string(kib << 10), one_processor),
                        "-v " + std::to_string(kib) + " KiB" + processors_named(one_processor),
                        kib == kibs.front()});
    }
  }
  EXPECT_GT(sweep_surveys(drive, limits), 10);
}

// With a small stack (ulimit -s), the same: from a little above what the
// loader and the C library need (below about 20 KiB every program dies of
// its stack before it runs) upward, the run either cannot start ("Out of
// memory") or is exact, on one processor and on all, whose threads get
// stacks of the limit's size. A soft limit alone is raised.
TEST(StackSweepTest, EveryRunIsExactOrEndsWithItsError) {
  if (address_space_taken_by_a_sanitizer()) {
    GTEST_SKIP() << "a sanitizer's stack frames are larger than the program's own";
  }
  TempDrive drive;
  drive.make_tree(3000);
  std::vector<Limit> limits;
  for (const bool one_processor : {true, false}) {
    for (const bool soft_only : {false, true}) {
      bool lowest = true;
      for (const int kib : {32, 48, 64, 96, 128, 192, 255, 256, 384, 1024, 8192}) {
        const std::string bytes = std::to_string(kib * 1024);
        limits.push_back(
            {launcher_for("--stack=" + bytes + (soft_only ? ":unlimited" : ""), one_processor),
             (soft_only ? "-S -s " : "-s ") + std::to_string(kib) + processors_named(one_processor),
             std::exchange(lowest, false)});
      }
    }
  }
  EXPECT_GT(sweep_surveys(drive, limits), 20);
}

TEST(DescriptorSweepTest, DeleteModeRemovesOnlyWhatWasEmptyAndAnnouncesOnlyThat) {
  for (const bool one_processor : {true, false}) {
    for (const int limit : {8, 12, 16, 20, 28, 48}) {
      const std::string where = "-n " + std::to_string(limit) + processors_named(one_processor);
      TempDrive drive;
      drive.make_tree(1500);
      drive.write_file("nodelete.sub", "");
      const std::vector<std::string> empty_before = find_empty_dos_paths(drive);
      const std::vector<std::string> dirs_before = drive.directories();
      const ProgramResult result = run_through(
          launcher_for("--nofile=" + std::to_string(limit), one_processor), drive, "/D");

      std::vector<std::string> removed;
      for (const std::string& dir : dirs_before) {
        if (!drive.exists(dir)) removed.push_back(dos_path_of(dir));
      }
      std::sort(removed.begin(), removed.end());
      EXPECT_TRUE(
          std::includes(empty_before.begin(), empty_before.end(), removed.begin(), removed.end()))
          << where << ": a directory that held something is gone";
      std::string last;
      std::vector<std::string> announced = deleting_lines(result.output, &last);
      if (result.output.find("Finished!") != std::string::npos) {
        EXPECT_EQ(removed, empty_before) << where;
      } else {
        EXPECT_TRUE(ended_for_want_of_a_resource(result.output)) << where << "\n" << result.output;
        // The run may have stopped at the removal it had just announced. The
        // lines are cut at the screen's width, so two long names can show the
        // same line: what is compared is how often each line shows.
        if (!last.empty() && announced != deleting_lines_for(removed)) {
          announced.erase(std::find(announced.begin(), announced.end(), last));
        }
      }
      EXPECT_EQ(announced, deleting_lines_for(removed)) << where;
    }
  }
}

}  // namespace
}  // namespace voidscan::testing
