// Whole-program runs of voidscan-paths after a survey: its paths against
// find's, its Delete-mode preview against what /D then removes, and its
// exit statuses.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/run_helpers.h"

namespace voidscan::testing {
namespace {

using PathSet = std::multiset<std::string>;

ProgramResult run_paths(const TempDrive& drive, const std::vector<std::string>& arguments,
                        std::optional<std::string> input = std::nullopt,
                        const std::string& cwd = "") {
  ProgramRun run;
  run.program = VOIDSCAN_PATHS_EXE;
  run.arguments = arguments;
  run.environment["VOIDSCAN_DRIVE"] = drive.path();
  run.unset = {"COMSPEC"};
  run.input = std::move(input);
  run.cwd = cwd;
  run.capture_errors = true;
  return run_program(run);
}

ProgramResult run_survey(const TempDrive& drive, const std::string& tail,
                         const std::string& cwd = "") {
  return run_voidscan_from(drive, tail, {cwd, {}});
}

// The drive's root as the kernel spells it, which is how the paths begin.
std::string real_root(const TempDrive& drive) {
  char* real = ::realpath(drive.path().c_str(), nullptr);
  const std::string out = real != nullptr ? real : drive.path();
  ::free(real);
  return out;
}

// The NUL-terminated paths of `bytes`, each without the drive's root.
PathSet nul_paths(const TempDrive& drive, const std::string& bytes) {
  const std::string root = real_root(drive) + "/";
  PathSet out;
  size_t start = 0;
  for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
    std::string path = bytes.substr(start, end - start);
    EXPECT_EQ(path.rfind(root, 0), 0u) << path;
    out.insert(path.substr(std::min(path.size(), root.size())));
  }
  EXPECT_EQ(start, bytes.size()) << "a path without its NUL";
  return out;
}

// find DRIVE -mindepth 1 -type d -empty -print0, as the same relative paths.
PathSet find_empty(const TempDrive& drive) {
  const std::string command = "find '" + real_root(drive) + "' -mindepth 1 -type d -empty -print0";
  FILE* find = ::popen(command.c_str(), "r");
  EXPECT_NE(find, nullptr);
  std::string bytes;
  char buffer[65536];
  size_t got;
  while ((got = ::fread(buffer, 1, sizeof buffer, find)) > 0) bytes.append(buffer, got);
  EXPECT_EQ(::pclose(find), 0);
  return nul_paths(drive, bytes);
}

std::set<std::string> distinct(const PathSet& paths) { return {paths.begin(), paths.end()}; }

// A tree of names that are awkward for every tool: blanks, names differing
// only in case, control bytes and backslashes (aliases), wildcard bytes,
// UTF-8, a name that ends like a finding, and a path far beyond PATH_MAX.
//
// Names with "*" and "?" stand for themselves alone: "n*" holds a file and
// "w?" an empty directory, so neither is empty, while their siblings "nx"
// and "axb" are; "wx/sub" holds a file, so C:\W?\SUB taken as a pattern
// would find content and miss the empty "w?/sub".
//
// "Deep" and "deep" differ only in case, and C:\DEEP stands for "Deep",
// which holds a file and so stays. What lies below "deep" is seen only
// through "Deep": C:\DEEP\INNER, listed for both, is "Deep/inner" (empty)
// each time, and C:\DEEP\MORE\LEAF names nothing. Find agrees exactly
// because nothing below "deep" is empty; the empty directories a shadowed
// variant hides are the concern of WhatAShadowedCaseVariantHides... below.
void make_awkward_tree(const TempDrive& drive) {
  drive.make_dirs({"a b/ lead", "a b/trail ", "Mixed", "mixed", "UP", "up", "new\nline",
                   "tab\there/x", "ctl\x01\x1F\x7F", "back\\slash", "a*b", "q?", "*",
                   "Caf\xC3\xA9/sub", "x is Empty!", "$'q'", ".hidden/inner", "it's"});
  drive.write_file("mixed/file", "x");  // the case variant the survey never reaches
  drive.write_file("up/file", "x");
  drive.write_file("tab\there/keep", "x");
  drive.make_dirs({"axb", "n*", "nx", "w?/sub", "wx/sub", "?"});
  drive.write_file("n*/file", "x");
  drive.write_file("wx/sub/file", "x");
  drive.write_file("?/file", "x");
  drive.make_dirs({"Deep/inner", "deep/inner", "deep/more/leaf"});
  drive.write_file("Deep/file", "x");
  drive.write_file("deep/inner/file", "x");
  drive.write_file("deep/more/leaf/file", "x");
  std::string deep;
  for (int level = 0; level < 24; ++level) {
    deep += (level == 0 ? "" : "/") + std::string(200, static_cast<char>('a' + level));
  }
  drive.make_dirs({deep + "/Last One"});
  drive.make_dirs({"full/of/dirs"});
  drive.write_file("full/of/f", "x");
}

TEST(PathsRunTest, TheReportGivesExactlyTheEmptyDirectoriesFindGives) {
  TempDrive drive;
  make_awkward_tree(drive);
  const PathSet expected = find_empty(drive);
  ASSERT_EQ(run_survey(drive, "/T").exit_code, 0);
  ASSERT_TRUE(drive.exists("empty.sub"));

  const ProgramResult raw = run_paths(drive, {"-0"});
  EXPECT_EQ(raw.exit_code, 0) << raw.errors;
  EXPECT_EQ(raw.errors, "");
  const PathSet got = nul_paths(drive, raw.output);
  EXPECT_EQ(distinct(got), distinct(expected));
  // Each finding once, but the one the survey made twice: "Mixed" and
  // "mixed" are both C:\MIXED, and both tests reached "Mixed".
  EXPECT_EQ(got.count("Mixed"), 2u);
  EXPECT_EQ(got.count("UP"), 2u);
  EXPECT_EQ(got.count("Deep/inner"), 2u);  // listed below "Deep" and below "deep"
  EXPECT_EQ(got.size(), expected.size() + 3);
  for (const char* dir : {"a*b", "axb", "nx", "w?/sub", "q?", "*"}) {
    EXPECT_EQ(got.count(dir), 1u) << dir;
  }

  // The same report as a file and as standard input gives the same bytes;
  // without -0 a path with a line break comes quoted, with a warning.
  const std::string report = drive.read_file("empty.sub");
  const ProgramResult piped = run_paths(drive, {"-0", "-"}, report);
  EXPECT_EQ(piped.output, raw.output);
  const ProgramResult lines = run_paths(drive, {});
  EXPECT_EQ(lines.exit_code, 0);
  EXPECT_NE(lines.output.find("$'" + real_root(drive) + "/new\\nline'\n"), std::string::npos)
      << lines.output;
  EXPECT_EQ(std::count(lines.output.begin(), lines.output.end(), '\n'),
            static_cast<long>(got.size()));
  EXPECT_NE(lines.errors.find("line break"), std::string::npos) << lines.errors;
}

TEST(PathsRunTest, AGeneratedTreeRoundTripsToo) {
  TempDrive drive;
  drive.make_tree(3000);
  const PathSet expected = find_empty(drive);
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(run_survey(drive, "/T").exit_code, 0);
  const ProgramResult raw = run_paths(drive, {"-0"});
  EXPECT_EQ(raw.exit_code, 0) << raw.errors;
  EXPECT_EQ(distinct(nul_paths(drive, raw.output)), distinct(expected));
}

TEST(PathsRunTest, TheUnprotectedPreviewIsWhatDeleteModeThenRemoves) {
  TempDrive drive;
  make_awkward_tree(drive);
  drive.make_dirs({"games/save", "games/old", "Keep", "keep", "rel", "current"});
  drive.write_file("nodelete.sub",
                   "c:\\games\\save\\\r\n"
                   "C:\\KEEP\r\n"         // Keep, which C:\KEEP stands for, and so keep too
                   "REL\r\n"              // no drive: protects nothing
                   "C:\\A B\\TRAIL \r\n"  // the blank is a byte of the name: protected
                   "C:\\BACK_SLASH\r\n"   // a part of an alias names nothing
                   "C:\\A*B\r\n");
  const std::string current = drive.host("current");  // never removed, though empty
  const std::vector<std::string> listed = drive.directories();
  const std::set<std::string> before(listed.begin(), listed.end());
  ASSERT_EQ(run_survey(drive, "/T", current).exit_code, 0);

  const ProgramResult removed = run_paths(drive, {"--unprotected", "-0"}, std::nullopt, current);
  const ProgramResult kept = run_paths(drive, {"--protected", "-0"}, std::nullopt, current);
  const ProgramResult all = run_paths(drive, {"-0"}, std::nullopt, current);
  EXPECT_EQ(removed.exit_code, 0) << removed.errors;
  EXPECT_EQ(kept.exit_code, 0) << kept.errors;
  const std::set<std::string> preview = distinct(nul_paths(drive, removed.output));
  for (const char* dir : {"a*b", "games/save", "Keep", "keep", "current", "a b/trail ", "n*", "w?",
                          "wx/sub", "?", "Deep", "deep", "deep/inner"}) {
    EXPECT_EQ(preview.count(dir), 0u) << dir;
  }
  // C:\A*B protects "a*b" alone: its empty sibling "axb" goes.
  for (const char* dir : {"rel", "games/old", "Mixed", "back\\slash", "a b/ lead", "axb", "nx",
                          "w?/sub", "Deep/inner"}) {
    EXPECT_EQ(preview.count(dir), 1u) << dir;
  }
  // The two previews share nothing and together are the report. The
  // second findings of C:\MIXED and C:\UP are in neither: once Delete mode
  // has removed Mixed and UP at the first, it passes those paths over.
  std::set<std::string> both = preview;
  for (const std::string& path : distinct(nul_paths(drive, kept.output))) {
    EXPECT_TRUE(both.insert(path).second) << path;
  }
  EXPECT_EQ(both, distinct(nul_paths(drive, all.output)));

  // Nothing was removed or written by the previews.
  const std::vector<std::string> after = drive.directories();
  EXPECT_EQ(std::set<std::string>(after.begin(), after.end()), before);

  ASSERT_EQ(run_survey(drive, "/D", current).exit_code, 0);
  std::set<std::string> gone;
  for (const std::string& dir : before) {
    if (!drive.exists(dir)) gone.insert(dir);
  }
  EXPECT_EQ(preview, gone);
}

// Below a name with case variants the survey sees only through the one
// that name stands for: C:\HIDE is "Hide", so the empty "hide/x" and
// "hide/only" have no DOS path that reaches them while "Hide" is there.
// Find reports them and the survey cannot; what it must do instead is name
// no directory find does not, and leave nothing in its report that fails to
// resolve. Delete mode likewise cannot reach them, so the preview stays
// exact for them. "Gone" is empty and goes at the first C:\GONE; from then
// on C:\GONE would be "gone", which no report could name, so /D passes the
// path and everything below it over in that run: "gone/below" is left to
// the next run, and the preview is exact.
TEST(PathsRunTest, WhatAShadowedCaseVariantHidesIsNeverReportedNorRemoved) {
  TempDrive drive;
  drive.make_dirs({"Hide/x", "hide/x", "hide/only", "Gone", "gone/below", "plain"});
  drive.write_file("Hide/x/file", "x");
  drive.write_file("nodelete.sub", "");
  const PathSet found = find_empty(drive);
  ASSERT_EQ(distinct(found),
            (std::set<std::string>{"Gone", "gone/below", "hide/only", "hide/x", "plain"}));
  ASSERT_EQ(run_survey(drive, "/T").exit_code, 0);

  const ProgramResult raw = run_paths(drive, {"-0"});
  EXPECT_EQ(raw.exit_code, 0) << raw.errors;
  EXPECT_EQ(raw.errors, "");
  EXPECT_EQ(nul_paths(drive, raw.output), (PathSet{"Gone", "Gone", "plain"}));

  // Asked for by name: C:\HIDE\X is "Hide/x", which holds a file; the names
  // below "hide" and "gone" that "Hide" and "Gone" lack lead nowhere, and
  // the message names the variant in the way.
  const ProgramResult asked =
      run_paths(drive, {"-"}, "C:\\HIDE\\X\r\nC:\\HIDE\\ONLY\r\nC:\\GONE\\BELOW\r\n");
  EXPECT_EQ(asked.exit_code, 1);
  EXPECT_EQ(asked.output, real_root(drive) + "/Hide/x\n");
  for (const char* part :
       {":2: C:\\HIDE\\ONLY: no longer resolves", ":3: C:\\GONE\\BELOW: no longer",
        "\"hide\", which differs only in case", "\"gone\", which differs only in case"}) {
    EXPECT_NE(asked.errors.find(part), std::string::npos) << part << "\n" << asked.errors;
  }

  const ProgramResult removed = run_paths(drive, {"--unprotected", "-0"});
  EXPECT_EQ(removed.exit_code, 0) << removed.errors;
  EXPECT_EQ(distinct(nul_paths(drive, removed.output)), (std::set<std::string>{"Gone", "plain"}));
  ASSERT_EQ(run_survey(drive, "/D").exit_code, 0);
  std::set<std::string> gone;
  for (const std::string& dir : distinct(found)) {
    if (!drive.exists(dir)) gone.insert(dir);
  }
  EXPECT_EQ(gone, (std::set<std::string>{"Gone", "plain"}));
  EXPECT_TRUE(drive.exists("Hide/x/file"));
  EXPECT_TRUE(drive.exists("gone/below"));
}

TEST(PathsRunTest, ExitStatusesTellGoodBadAndGone) {
  TempDrive drive;
  drive.make_dirs({"here", "there"});
  const std::string root = real_root(drive);
  struct Case {
    const char* label;
    std::vector<std::string> arguments;
    std::optional<std::string> input;
    int status;
    std::string output;
    std::string error;  // a part of standard error; "" for none at all
  } cases[] = {
      {"no report yet", {}, std::nullopt, 2, "", "C:\\EMPTY.SUB: File not found"},
      {"all resolve",
       {"-"},
       "C:\\HERE is Empty!\r\n\\there\r\n",
       0,
       root + "/here\n" + root + "/there\n",
       ""},
      {"LF lines, a 1Ah end",
       {"-"},
       "\\here\n\\there\n\x1A"
       "D:\\X\n",
       0,
       root + "/here\n" + root + "/there\n",
       ""},
      {"one gone",
       {"-"},
       "\\here\r\n\\gone\r\n",
       1,
       root + "/here\n",
       "(standard input):2: \\gone: no longer resolves"},
      {"another drive",
       {"-"},
       "\\here\r\nD:\\HERE\r\n",
       2,
       root + "/here\n",
       "(standard input):2: D:\\HERE: another drive"},
      {"missing file", {drive.path() + "/nothing"}, std::nullopt, 2, "", "No such file"},
      {"unknown option", {"-x"}, std::nullopt, 2, "", "unknown option -x"},
      {"two filters", {"--protected", "--unprotected"}, std::nullopt, 2, "", "exclude"},
      {"help", {"--help"}, std::nullopt, 0, "", ""},
      {"version", {"--version"}, std::nullopt, 0, "voidscan-paths (VOIDSCAN) 1.0\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ProgramResult result = run_paths(drive, c.arguments, c.input);
    EXPECT_EQ(result.exit_code, c.status) << result.errors;
    if (std::string(c.label) == "help") {
      EXPECT_NE(result.output.find("Usage: voidscan-paths"), std::string::npos);
    } else {
      EXPECT_EQ(result.output, c.output);
    }
    if (c.error.empty())
      EXPECT_EQ(result.errors, "");
    else
      EXPECT_NE(result.errors.find(c.error), std::string::npos) << result.errors;
  }
  // No run left anything in the drive.
  EXPECT_EQ(drive.root_entries(), (std::vector<std::string>{"here", "there"}));

  ProgramRun nowhere;
  nowhere.program = VOIDSCAN_PATHS_EXE;
  nowhere.environment["VOIDSCAN_DRIVE"] = drive.path() + "/none";
  nowhere.capture_errors = true;
  const ProgramResult refused = run_program(nowhere);
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.errors.find("VOIDSCAN_DRIVE names no directory"), std::string::npos);
}

}  // namespace
}  // namespace voidscan::testing
