#include "system/command_shell.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_session.h"
#include "console/termination.h"
#include "system/builtin_interpreter.h"
#include "system/command_shell_test.h"
#include "testsupport/hooked_file_system.h"
#include "testsupport/temp_drive.h"
#include "testsupport/tmpfs_mount.h"

namespace voidscan {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));  // an unterminated last line
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The reader's rule: a line that is not empty and begins with neither a
// blank nor "." is an entry.
size_t entry_lines(const std::string& listing) {
  const std::vector<std::string> lines = lines_of(listing);
  return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return !line.empty() && line[0] != ' ' && line[0] != '.';
  });
}

TEST_F(BuiltinInterpreterTest, RecursiveListingCreatesOrReplacesTheWorkFile) {
  run_command("dir \\*.* > \\work.tmp /S /U");
  EXPECT_TRUE(drive_.exists("work.tmp"));
  drive_.write("work.tmp", "STALE CONTENT");
  run_command("dir \\*.* > \\work.tmp /S /U");
  EXPECT_EQ(drive_.read("work.tmp").find("STALE"), std::string::npos);
}

TEST_F(BuiltinInterpreterTest, DeletesTheRawListing) {
  drive_.write("work.tmp");
  drive_.write("work.out");
  run_command("del \\work.tmp > NUL");
  EXPECT_FALSE(drive_.exists("work.tmp"));
  EXPECT_TRUE(drive_.exists("work.out"));
}

TEST_F(BuiltinInterpreterTest, RenamesTheCandidateListOnlyOntoAFreeName) {
  drive_.write("work.out", "candidates");
  run_command("ren \\work.out \\work.tmp > NUL");
  EXPECT_FALSE(drive_.exists("work.out"));
  EXPECT_EQ(drive_.read("work.tmp"), "candidates");

  // The target exists, in this or another letter case: nothing changes, and
  // since the name is a work file's that the run would read as its own, the
  // run ends.
  for (const char* taken : {"work.tmp", "WORK.TMP"}) {
    ::unlink(drive_.path("work.tmp").c_str());
    drive_.write(taken, "old");
    drive_.write("work.out", "new");
    EXPECT_EQ(command_error("ren \\work.out \\work.tmp > NUL"), err::kPathFileAccessError);
    EXPECT_EQ(drive_.read(taken), "old") << taken;
    EXPECT_EQ(drive_.read("work.out"), "new") << taken;
    ::unlink(drive_.path(taken).c_str());
  }

  // Only files are renamed.
  ::unlink(drive_.path("work.out").c_str());
  drive_.mkdir("work.out");
  run_command("ren \\work.out \\work.tmp > NUL");
  EXPECT_TRUE(drive_.exists("work.out"));
  EXPECT_FALSE(drive_.exists("work.tmp"));
}

// The clean-up names each work file: every file of the run's own under
// that name, in any letter case, goes, and nothing else of the root.
TEST_F(BuiltinInterpreterTest, CleanUpDeletesTheWorkFilesAndNothingElse) {
  drive_.mkdir("SUB");
  drive_.mkdir("work.d");
  const std::vector<std::string> gone = {"work.tmp", "Work.Tmp", "WORK.OUT", "work.sub"};
  const std::vector<std::string> kept = {"WORK",      "Work.",        "work.txt",  "Work.Other",
                                         "work.a.b",  "work.tmp ",    "WORK.SUB~", "worK.TMP.bak",
                                         "empty.sub", "nodelete.sub", "workx",     "SUB/work.tmp",
                                         "work.d/f"};
  for (const std::string& name : gone) drive_.write(name);
  for (const std::string& name : kept) drive_.write(name);
  for (const char* line :
       {"del \\work.tmp > NUL", "del \\work.out > NUL", "del \\work.sub > NUL"}) {
    EXPECT_EQ(command_error(line), 0) << line;
  }
  for (const std::string& name : gone) EXPECT_FALSE(drive_.exists(name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(drive_.exists(name)) << name;
}

// A work file's name held by anything that is not the run's own file is
// never deleted: the run ends once the run's own under that name are gone.
TEST_F(BuiltinInterpreterTest, CleanUpNeverDeletesWhatIsNotTheRunsOwn) {
  const std::string outside = drive_.outside() + "/target";
  struct Case {
    const char* what;
    std::function<bool()> prepare;  // false: not possible here, skip
  };
  const Case cases[] = {
      {"a link",
       [&] {
         drive_.link(outside, "WORK.TMP");
         return true;
       }},
      {"a FIFO",
       [&] {
         drive_.fifo("WORK.TMP");
         return true;
       }},
      {"a directory",
       [&] {
         drive_.mkdir("WORK.TMP");
         return true;
       }},
      {"a file of two links",
       [&] { return ::link(outside.c_str(), drive_.path("WORK.TMP").c_str()) == 0; }},
      {"another user's file",
       [&] {
         drive_.write("WORK.TMP", "theirs");
         return ::geteuid() == 0 && ::chown(drive_.path("WORK.TMP").c_str(), 65534, 65534) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(outside) << "untouched";
    ::unlink(drive_.path("WORK.TMP").c_str());
    ::rmdir(drive_.path("WORK.TMP").c_str());
    drive_.write("work.tmp", "the run's own");
    if (!c.prepare()) continue;
    struct stat before;
    ASSERT_EQ(::lstat(drive_.path("WORK.TMP").c_str(), &before), 0);
    EXPECT_EQ(command_error("del \\work.tmp > NUL"), err::kPathFileAccessError);
    EXPECT_FALSE(drive_.exists("work.tmp"));
    struct stat after;
    ASSERT_EQ(::lstat(drive_.path("WORK.TMP").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(TempDrive::read_host_file(outside), "untouched");
  }
  ::rmdir(drive_.path("WORK.TMP").c_str());
}

TEST_F(BuiltinInterpreterTest, DirectoryListingHasOneEntryLinePerEntry) {
  struct Case {
    const char* dos;
    const char* host;
    std::function<void(const TempDrive&)> make;
    size_t entries;
  } cases[] = {
      {"ONLYHIDDEN", "OnlyHidden", [](const TempDrive& d) { d.write("OnlyHidden/.profile"); }, 1},
      {"ONLYSUB", "onlysub", [](const TempDrive& d) { d.mkdir("onlysub/inner"); }, 1},
      {"DOTS", "DOTS",
       [](const TempDrive& d) {
         for (const char* name : {".a", "..b", "...", " blank", "  ", "plain"}) {
           d.write(std::string("DOTS/") + name);
         }
       },
       6},
      {"MIXED", "MIXED",
       [](const TempDrive& d) {
         for (const char* name : {"Abc", "abc", "ABC"}) d.write(std::string("MIXED/") + name);
       },
       3},
      {"LINK", "LINK", [](const TempDrive& d) { d.link("/etc", "LINK/etc"); }, 1},
      {"FIFO", "FIFO", [](const TempDrive& d) { d.fifo("FIFO/pipe"); }, 1},
      {"BREAKING", "BREAKING",
       [](const TempDrive& d) {
         for (const char* name : {"line\nfeed", "cr\r", "\x1A", "back\\slash"}) {
           d.write(std::string("BREAKING/") + name);
         }
       },
       4},
      {"MY DIR", "MY DIR", [](const TempDrive& d) { d.write("MY DIR/f"); }, 1},
      {"EMPTY", "EMPTY", [](const TempDrive&) {}, 0},
      // A directory that cannot be listed says why, at column 1: content
      // for a reader, which cannot tell what it holds.
      {"MISSING", nullptr, [](const TempDrive&) {}, 1},
      {"FILE", nullptr, [](const TempDrive& d) { d.write("FILE"); }, 1},
  };
  for (const Case& c : cases) {
    if (c.host != nullptr) drive_.mkdir(c.host);
    c.make(drive_);
    // The header names the directory by its entries' own DOS names.
    const std::string header =
        std::string(" Directory of  C:\\") + (c.host ? c.host : c.dos) + "\\*.*";
    run_command(std::string("dir C:\\") + c.dos + "\\*.* > \\work.sub");
    const std::string listing = drive_.read("work.sub");
    EXPECT_EQ(entry_lines(listing), c.entries) << c.dos << "\n" << listing;
    const std::vector<std::string> lines = lines_of(listing);
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), header) != lines.end()) << listing;
    ASSERT_GE(listing.size(), 2u);
    EXPECT_EQ(listing.substr(listing.size() - 2), "\r\n");
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << c.dos << ": a broken line";
    }
  }
}

// Wildcards stand only in the last component of a pattern; elsewhere, and in
// a name that stands for one file, "*" and "?" are bytes of the name.
TEST_F(BuiltinInterpreterTest, WildcardBytesOutsideThePatternAreBytesOfAName) {
  drive_.mkdir("a*b");
  drive_.mkdir("axb");
  drive_.write("a*b/in");
  drive_.write("axb/x1");
  drive_.write("axb/x2");
  run_command("dir C:\\A*B\\*.* > \\work.sub");
  std::string listing = drive_.read("work.sub");
  EXPECT_EQ(entry_lines(listing), 1u) << listing;
  EXPECT_NE(listing.find(" Directory of  C:\\a*b\\*.*"), std::string::npos) << listing;
  EXPECT_NE(listing.find("in\r\n"), std::string::npos) << listing;

  // DEL: the last component is a pattern, the directory is the one named.
  drive_.write("a*b/f?");
  drive_.write("a*b/fx");
  drive_.write("axb/fy");
  run_command("del \\a*b\\f? > NUL");
  EXPECT_FALSE(drive_.exists("a*b/f?"));
  EXPECT_FALSE(drive_.exists("a*b/fx"));
  EXPECT_TRUE(drive_.exists("axb/fy"));

  // REN names one file: only "q?.txt" itself is renamed, onto "r*".
  drive_.write("q?.txt", "literal");
  drive_.write("qx.txt", "other");
  run_command("ren \\q?.txt \\r* > NUL");
  EXPECT_FALSE(drive_.exists("q?.txt"));
  EXPECT_EQ(drive_.read("r*"), "literal");
  EXPECT_EQ(drive_.read("qx.txt"), "other");

  // A listing written to a name with wildcard bytes goes to that one file.
  run_command("dir C:\\A*B\\*.* > \\a*b\\out?");
  EXPECT_NE(drive_.read("a*b/out?").find(" Directory of  C:\\a*b\\*.*"), std::string::npos);
}

TEST_F(BuiltinInterpreterTest, ListingOfTheRootShowsItsOwnOutputFile) {
  drive_.mkdir("A");
  drive_.write("work.tmp");
  run_command("dir C:\\*.* > \\work.sub");
  EXPECT_EQ(entry_lines(drive_.read("work.sub")), 3u);
}

TEST_F(BuiltinInterpreterTest, CommandsItDoesNotKnowChangeNothing) {
  drive_.write("keep");
  for (const char* line : {"copy \\keep \\work.sub", "dir /X > \\work.sub", "del \\keep /P",
                           "dir > \\MISSING\\work.sub"}) {
    run_command(line);
    EXPECT_TRUE(drive_.exists("keep")) << line;
    EXPECT_FALSE(drive_.exists("work.sub")) << line;
  }
}

// What the interpreter looked at may change before it acts: it acts only in
// ways the host itself refuses once the change would make them wrong.
TEST(BuiltinInterpreterRaceTest, AChangeJustBeforeTheActIsNeverActedThrough) {
  struct Case {
    const char* what;
    const char* command;
    const char* file;       // the one file there at first
    std::string_view call;  // the call before which the drive changes
    std::function<void(const TempDrive&)> change;
    std::function<void(const TempDrive&)> check;
    int error = 0;  // what the run ends with
  } cases[] = {
      {"a directory put in the file's place before DEL", "del \\work.tmp > NUL", "work.tmp",
       "unlink_at",
       [](const TempDrive& d) {
         ::unlink(d.path("work.tmp").c_str());
         d.mkdir("work.tmp");
         d.write("work.tmp/inside", "kept");
       },
       [](const TempDrive& d) { EXPECT_EQ(d.read("work.tmp/inside"), "kept"); }},
      {"a file made at the new name before REN", "ren \\work.out \\work.tmp > NUL", "work.out",
       "rename_at", [](const TempDrive& d) { d.write("work.tmp", "other"); },
       [](const TempDrive& d) {
         EXPECT_EQ(d.read("work.tmp"), "other");
         EXPECT_EQ(d.read("work.out"), "candidates");
       },
       // The work file's name is held by a file the run did not make: it
       // would otherwise be read as the candidate list.
       err::kPathFileAccessError},
  };
  ::unsetenv("COMSPEC");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HookedFileSystem files;
    TempDrive drive(&files);
    BuiltinInterpreter interpreter(drive.dos());
    drive.write(c.file, "candidates");
    bool changed = false;
    files.before = [&](const HookedFileSystem::Call& call) {
      if (changed || call.call != c.call) return;
      changed = true;
      c.change(drive);
    };
    ConsoleSession console;
    int error = 0;
    try {
      run_command(console, interpreter, c.command);
    } catch (const RunEnd& end) {
      error = end.error;
    }
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(changed);
    c.check(drive);
  }
}

// The listing handed back is byte for byte what the listing file holds
// once it is written, through one kept file rewritten longer and shorter, for
// directories that cannot be listed, for a name that holds the end-of-data
// byte, and after the file was replaced behind the interpreter's back.
TEST_F(BuiltinInterpreterTest, ListingHandedBackIsWhatTheListingFileHolds) {
  for (const char* dir : {"WIDE", "NARROW", "ODD"}) drive_.mkdir(dir);
  for (int i = 0; i < 40; ++i) drive_.mkdir("WIDE/sub" + std::to_string(i));
  drive_.write(
      "ODD/\x1A"
      "after");
  struct Step {
    const char* pattern;
    std::function<void(const TempDrive&)> before;
  } steps[] = {
      {"C:\\WIDE\\*.*", [](const TempDrive&) {}},
      {"C:\\NARROW\\*.*", [](const TempDrive&) {}},
      {"C:\\MISSING\\*.*", [](const TempDrive&) {}},
      {"C:\\ODD\\*.*", [](const TempDrive&) {}},
      {"C:\\WIDE\\*.*",
       [](const TempDrive& d) {
         std::filesystem::remove(d.path("work.sub"));
         d.write("work.sub", std::string(5000, 'z'));
       }},
      {"C:\\NARROW\\*.*", [](const TempDrive&) {}},
  };
  for (const Step& step : steps) {
    step.before(drive_);
    const std::optional<std::string_view> listing =
        interpreter_.list(console_.keyboard, step.pattern, "\\work.sub");
    ASSERT_TRUE(listing) << step.pattern;
    const std::string handed_back(*listing);
    interpreter_.write_held();
    EXPECT_EQ(handed_back, drive_.read("work.sub")) << step.pattern;
    EXPECT_NE(listing->find("Directory of"), std::string_view::npos) << step.pattern;
  }
  // A listing that goes nowhere leaves nothing to hand back.
  EXPECT_FALSE(interpreter_.list(console_.keyboard, "C:\\WIDE\\*.*", "NUL"));
}

// A kept listing file that gained a second name, or whose name now leads
// through a link, is not written through: the other name keeps what it held.
TEST_F(BuiltinInterpreterTest, KeptListingFileIsNotWrittenThroughAnotherName) {
  drive_.mkdir("SUB");
  ASSERT_TRUE(interpreter_.list(console_.keyboard, "C:\\SUB\\*.*", "\\work.sub"));
  const std::string before = drive_.read("work.sub");
  ASSERT_EQ(::link(drive_.path("work.sub").c_str(), drive_.path("SUB/second").c_str()), 0);
  const auto list_error = [&](const char* pattern) {
    try {
      interpreter_.list(console_.keyboard, pattern, "\\work.sub");
      interpreter_.write_held();
    } catch (const RunEnd& end) {
      return end.error;
    }
    return 0;
  };
  EXPECT_EQ(list_error("C:\\*.*"), err::kPathFileAccessError);
  EXPECT_EQ(drive_.read("SUB/second"), before);
  EXPECT_EQ(drive_.read("work.sub"), before);

  drive_.write("elsewhere", "kept");
  std::filesystem::remove(drive_.path("work.sub"));
  ASSERT_EQ(::symlink("elsewhere", drive_.path("work.sub").c_str()), 0);
  EXPECT_EQ(list_error("C:\\SUB\\*.*"), err::kPathFileAccessError);
  EXPECT_EQ(drive_.read("elsewhere"), "kept");
}

// A listing no longer than what the kept file holds waits for the next
// listing to replace it; whatever else could see the file (a listing of the
// file's own directory, any other command, the end of the run) finds it
// written first, and a longer one is written at its own command.
TEST_F(BuiltinInterpreterTest, AListingThatFitsTheKeptFileIsWrittenBeforeAnythingSeesIt) {
  drive_.mkdir("EMPTY");
  for (int i = 0; i < 20; ++i) drive_.mkdir("WIDE/sub" + std::to_string(i));
  for (int i = 0; i < 5; ++i) drive_.mkdir("more" + std::to_string(i));
  const auto list = [&](const char* pattern) {
    const std::optional<std::string_view> listing =
        interpreter_.list(console_.keyboard, pattern, "\\work.sub");
    return listing ? std::string(*listing) : std::string("(none)");
  };
  const std::string wide = list("C:\\WIDE\\*.*");
  EXPECT_EQ(drive_.read("work.sub"), wide);
  const std::string empty = list("C:\\EMPTY\\*.*");
  ASSERT_LT(empty.size(), wide.size());
  EXPECT_EQ(entry_lines(empty), 0u);

  // A listing of the file's own directory.
  const std::string root = list("C:\\*.*");
  EXPECT_EQ(drive_.read("work.sub"), root);
  ASSERT_GT(root.size(), empty.size());

  EXPECT_EQ(list("C:\\EMPTY\\*.*"), empty);
  EXPECT_EQ(drive_.read("work.sub"), root);
  run_command("del \\nothing.* > NUL");
  EXPECT_EQ(drive_.read("work.sub"), empty);

  EXPECT_EQ(list("C:\\WIDE\\*.*"), wide);
  EXPECT_EQ(drive_.read("work.sub"), wide);
  EXPECT_EQ(list("C:\\EMPTY\\*.*"), empty);
  interpreter_.write_held();
  EXPECT_EQ(drive_.read("work.sub"), empty);
  interpreter_.write_held();  // nothing held: nothing written
  EXPECT_EQ(drive_.read("work.sub"), empty);
}

// On a disk with no room left, a listing that fits in what the file holds
// is still written in place, and one that needs more room ends the run with
// "Disk full" at its own command, not at a later one.
TEST(BuiltinInterpreterDiskTest, OnlyAListingLongerThanTheFileMeetsAFullDisk) {
  ::unsetenv("COMSPEC");
  TempDrive drive;
  testing::TmpfsMount mount(drive.root(), "64k");
  SKIP_UNLESS_MOUNTED(mount);
  drive.install(drive.dos());
  drive.mkdir("SHORT");
  for (int i = 0; i < 120; ++i)
    drive.mkdir("LONG/a-rather-long-directory-name-" + std::to_string(i));
  BuiltinInterpreter interpreter(drive.dos());
  ConsoleSession console;
  ASSERT_TRUE(interpreter.list(console.keyboard, "C:\\SHORT\\*.*", "\\work.sub"));
  const std::string short_listing = drive.read("work.sub");
  {
    const int fd = ::open(drive.path("filler").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  ASSERT_TRUE(interpreter.list(console.keyboard, "C:\\SHORT\\*.*", "\\work.sub"));
  interpreter.write_held();
  EXPECT_EQ(drive.read("work.sub"), short_listing);

  int error = 0;
  try {
    interpreter.list(console.keyboard, "C:\\LONG\\*.*", "\\work.sub");
  } catch (const RunEnd& end) {
    error = end.error;
  }
  EXPECT_EQ(error, err::kDiskFull);
}

}  // namespace
}  // namespace voidscan
