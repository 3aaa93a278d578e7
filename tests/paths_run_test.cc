// Whole-program runs of voidscan-paths after a survey: its paths against
// find's, its Delete-mode preview against what /D then removes, and its
// exit statuses.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "dos/name_hash.h"
#include "testsupport/run_helpers.h"

namespace voidscan::testing {
namespace {

using PathSet = std::multiset<std::string>;

ProgramResult run_paths(const TempDrive& drive, const std::vector<std::string>& arguments,
                        std::optional<std::string> input = std::nullopt,
                        const std::string& cwd = "",
                        const std::vector<std::string>& launcher = {}) {
  ProgramRun run;
  run.launcher = launcher;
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

// The directories of `before` that are gone from the drive.
std::set<std::string> gone_from(const TempDrive& drive, const std::vector<std::string>& before) {
  std::set<std::string> gone;
  for (const std::string& dir : before) {
    if (!drive.exists(dir)) gone.insert(dir);
  }
  return gone;
}

// Names that differ only in case: once /D removed a directory, the path it
// had stands for nothing more in that run, neither the case variant that now
// answers to it, nor anything below, nor a directory above that the removal
// emptied. So the preview lists each directory once, and exactly the ones
// /D then removes (and /I asks about); what is left empty is found by the
// next run.
TEST(PathsRunTest, ThePreviewListsEachRemovalOnceAndDeleteModeRemovesNoMore) {
  struct Case {
    const char* label;
    std::vector<std::string> dirs;
    std::vector<std::string> files;
    std::set<std::string> removed;  // by the first /D, and all the preview lists
    std::set<std::string> left;     // empty after it (find), for the next run
  } cases[] = {
      {"an empty directory below the variant that stands for both",
       {"D/x", "d/x"},
       {"d/x/file"},
       {"D/x"},
       {"D"}},
      {"two empty variants", {"Abc", "abc"}, {}, {"Abc"}, {"abc"}},
      {"what lies below a variant once the other is gone",
       {"Gone", "gone/below"},
       {},
       {"Gone"},
       {"gone/below"}},
      {"three levels, variants at the top",
       {"Top/mid/leaf", "top/mid/leaf", "TOP"},
       {"top/mid/file"},
       {"TOP"},
       {"Top/mid/leaf", "top/mid/leaf"}},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"/D", "/I"}) {
      SCOPED_TRACE(std::string(c.label) + ", " + mode);
      TempDrive drive;
      drive.make_dirs(c.dirs);
      for (const std::string& file : c.files) drive.write_file(file, "x");
      drive.write_file("nodelete.sub", "");
      const std::vector<std::string> before = drive.directories();
      ASSERT_EQ(run_survey(drive, "/T").exit_code, 0);
      const ProgramResult preview = run_paths(drive, {"--unprotected", "-0"});
      EXPECT_EQ(preview.exit_code, 0) << preview.errors;
      const PathSet listed = nul_paths(drive, preview.output);
      EXPECT_EQ(listed.size(), distinct(listed).size()) << "a directory listed twice";
      EXPECT_EQ(distinct(listed), c.removed);

      // /I asks about what /D would remove and nothing else: "Y" and a key
      // for each, and a question more would find the answers run out.
      std::string answers;
      for (size_t i = 0; i < c.removed.size(); ++i) answers += "Y\rk";
      const ProgramResult run = run_voidscan(drive, mode, answers);
      EXPECT_EQ(run.exit_code, 0) << run.output;
      EXPECT_NE(run.output.find("Finished!"), std::string::npos) << run.output;
      EXPECT_EQ(gone_from(drive, before), c.removed);
      EXPECT_EQ(distinct(find_empty(drive)), c.left);
    }
  }
}

// Directories the kernel refuses this user: a parent without write
// permission, and one with the sticky bit where the user owns neither the
// parent nor the directory. The preview keeps them out of --unprotected
// (each named on standard error) and lists them with --protected; /D tries
// them and they stay. As root every one of them goes.
TEST(PathsRunTest, ThePreviewKnowsWhatTheKernelRefusesThisUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand directories to other users";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  const std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups", "--"};
  struct Case {
    const char* label;
    std::vector<std::string> launcher;
    std::set<std::string> refused;
  } cases[] = {
      {"root", {}, {}},
      {"an ordinary user", nobody, {"shut/empty", "theirs/empty", "sticky/theirs"}},
  };
  const std::set<std::string> every = {"open/empty", "shut/empty", "theirs/empty", "sticky/theirs",
                                       "sticky/mine"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDrive drive;
    drive.make_dirs({"open/empty", "shut/empty", "theirs/empty", "sticky/theirs", "sticky/mine"});
    drive.write_file("nodelete.sub", "");
    const std::string chown = "chown -R 65534:65534 '" + drive.path() + "'";
    ASSERT_EQ(std::system(chown.c_str()), 0);
    ::chown(drive.host("nodelete.sub").c_str(), 0, 0);
    ::chmod(drive.path().c_str(), 0755);
    ::chmod(drive.host("shut").c_str(), 0555);    // the user's own, but not writable
    ::chown(drive.host("theirs").c_str(), 0, 0);  // root's, writable by root alone
    ::chown(drive.host("sticky").c_str(), 0, 0);  // root's, open to all, sticky
    ::chmod(drive.host("sticky").c_str(), 01777);
    ::chown(drive.host("sticky/theirs").c_str(), 12345, 12345);
    const RunPlace place{"", c.launcher};
    ASSERT_EQ(run_voidscan_from(drive, "/T", place).exit_code, 0);
    ASSERT_EQ(reported(drive).size(), every.size());

    const ProgramResult removed =
        run_paths(drive, {"--unprotected", "-0"}, std::nullopt, "", c.launcher);
    const ProgramResult kept =
        run_paths(drive, {"--protected", "-0"}, std::nullopt, "", c.launcher);
    EXPECT_EQ(removed.exit_code, 0) << removed.errors;
    EXPECT_EQ(kept.exit_code, 0) << kept.errors;
    std::set<std::string> allowed;
    for (const std::string& dir : every) {
      if (c.refused.count(dir) == 0) allowed.insert(dir);
    }
    EXPECT_EQ(nul_paths(drive, removed.output), PathSet(allowed.begin(), allowed.end()));
    EXPECT_EQ(distinct(nul_paths(drive, kept.output)), c.refused);
    EXPECT_EQ(static_cast<size_t>(std::count(removed.errors.begin(), removed.errors.end(), '\n')),
              c.refused.size())
        << removed.errors;
    for (const char* reason : {"would try and fail", "permission denied", "sticky bit"}) {
      EXPECT_EQ(removed.errors.find(reason) != std::string::npos, !c.refused.empty())
          << reason << "\n"
          << removed.errors;
    }

    const std::vector<std::string> before = drive.directories();
    const ProgramResult del = run_voidscan_from(drive, "/D", place);
    ASSERT_EQ(del.exit_code, 0) << del.output;
    EXPECT_EQ(gone_from(drive, before), allowed);
    size_t not_deleted = 0;
    for (size_t at = 0; (at = del.output.find("has been NOT deleted!", at)) != std::string::npos;
         ++at) {
      ++not_deleted;
    }
    EXPECT_EQ(not_deleted, c.refused.size()) << del.output;
  }
}

// Names with C1 controls (as lone bytes 80h to 9Fh, or as U+0080 to U+009F
// written in UTF-8) get an alias like those with C0 controls, so that none
// reaches the report raw; voidscan-paths maps each alias back to its
// directory. Valid UTF-8 without controls stays byte for byte.
TEST(PathsRunTest, ControlCharactersOfEveryKindReachTheReportOnlyAsAliases) {
  struct Case {
    std::string host;
    std::string replaced;  // the DOS name before its "~" and hash; "" when the name is itself
  } cases[] = {
      {"csi\xC2\x9B"
       "31m",
       "CSI_31M"},  // CSI written in UTF-8: one character, one "_"
      {"nel\xC2\x85"
       "x",
       "NEL_X"},  // NEL written in UTF-8
      {"lone\x9B"
       "2J",
       "LONE_2J"},  // a CSI byte in no UTF-8 character
      {"osc\x9D"
       "0;t\x9C",
       "OSC_0;T_"},                      // OSC ... ST as lone bytes
      {"cut\xE2\x9B", "CUT\xE2_"},       // a character cut short: its 9Bh is a lone byte
      {"esc\x1B[2J", "ESC_[2J"},         // C0, as before
      {"ok\xC5\x9B", ""},                // U+015B: its 9Bh is part of the letter
      {"caf\xC3\xA9 \xE2\x82\xAC", ""},  // UTF-8 letters and the euro sign
      {"latin\xE9", ""},                 // a byte that is no UTF-8 and no control
  };
  TempDrive drive;
  std::set<std::string> expected;
  for (const Case& c : cases) {
    drive.make_dirs({c.host});
    std::string dos;
    if (c.replaced.empty()) {
      for (const char ch : c.host)
        dos += (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
    } else {
      char suffix[10];
      std::snprintf(suffix, sizeof suffix, "~%08X", static_cast<unsigned>(name_hash(c.host)));
      dos = c.replaced + suffix;
    }
    expected.insert("C:\\" + dos + " is Empty!");
  }
  ASSERT_EQ(run_survey(drive, "/T").exit_code, 0);
  const std::vector<std::string> report = crlf_lines(drive.read_file("empty.sub"));
  EXPECT_EQ(std::set<std::string>(report.begin(), report.end()), expected);
  EXPECT_EQ(report.size(), expected.size());

  const ProgramResult back = run_paths(drive, {"-0"});
  EXPECT_EQ(back.exit_code, 0) << back.errors;
  EXPECT_EQ(distinct(nul_paths(drive, back.output)), distinct(find_empty(drive)));
  // Asked for by the raw name, the answer names the alias instead.
  const ProgramResult raw = run_paths(drive, {"-"},
                                      "C:\\LONE\x9B"
                                      "2J\r\n");
  EXPECT_EQ(raw.exit_code, 2);
  EXPECT_NE(raw.errors.find("LONE\\x9B2J: a control character (\\x9B)"), std::string::npos)
      << raw.errors;

  drive.write_file("nodelete.sub", "");
  const ProgramResult preview = run_paths(drive, {"--unprotected", "-0"});
  const std::vector<std::string> before = drive.directories();
  ASSERT_EQ(run_survey(drive, "/D").exit_code, 0);
  EXPECT_EQ(gone_from(drive, before), distinct(nul_paths(drive, preview.output)));
  EXPECT_TRUE(find_empty(drive).empty());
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
