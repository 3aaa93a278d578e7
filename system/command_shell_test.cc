#include "system/command_shell.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "console/console_session.h"
#include "console/termination.h"
#include "platform/hooked_file_system.h"
#include "platform/temp_drive.h"
#include "platform/terminal.h"
#include "system/builtin_interpreter.h"

namespace voidscan {
namespace {

class BuiltinInterpreterTest : public ::testing::Test {
 protected:
  BuiltinInterpreterTest() { ::unsetenv("COMSPEC"); }
  // The command handed to this test's own interpreter.
  void run_command(std::string_view line, CallSite where = CallSite::current()) {
    voidscan::run_command(console_, interpreter_, line, where);
  }
  TempDrive drive_;
  ConsoleSession console_;
  BuiltinInterpreter interpreter_{drive_.dos()};
};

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

  // The target exists, in this or another letter case: nothing changes.
  for (const char* taken : {"work.tmp", "WORK.TMP"}) {
    ::unlink(drive_.path("work.tmp").c_str());
    drive_.write(taken, "old");
    drive_.write("work.out", "new");
    run_command("ren \\work.out \\work.tmp > NUL");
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

TEST_F(BuiltinInterpreterTest, CleanUpDeletesEveryWorkFileOfTheRootAndNothingElse) {
  for (const char* name : {"work.tmp", "work.sub", "WORK", "Work.Other", "work.a.b"}) {
    drive_.write(name);
  }
  for (const char* name : {"empty.sub", "nodelete.sub", "workx", "SUB/work.tmp", "work.d/f"}) {
    drive_.mkdir("SUB");
    drive_.mkdir("work.d");
    drive_.write(name);
  }
  run_command("del \\work.* > NUL");
  for (const char* gone : {"work.tmp", "work.sub", "WORK", "Work.Other", "work.a.b"}) {
    EXPECT_FALSE(drive_.exists(gone)) << gone;
  }
  for (const char* kept : {"empty.sub", "nodelete.sub", "workx", "SUB/work.tmp", "work.d/f"}) {
    EXPECT_TRUE(drive_.exists(kept)) << kept;
  }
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

// The error a command ends the run with, 0 when it does not.
int command_error(BuiltinInterpreter& interpreter, const std::string& line) {
  ConsoleSession console;
  try {
    run_command(console, interpreter, line);
  } catch (const RunEnd& end) {
    return end.error;
  }
  return 0;
}

// Whatever stands in the target's place, the listing goes only into a
// regular file of the drive's own mount that is this process's, with one
// link: anything else is replaced, never written through, and what cannot
// be replaced ends the run with its error.
TEST_F(BuiltinInterpreterTest, RedirectionWritesOnlyAFileOfItsOwnOnTheDrive) {
  const std::string outside_file = drive_.outside() + "/victim";
  drive_.mkdir("A");
  struct Case {
    const char* what;
    std::function<bool()> prepare;  // false: the host refuses it, skip
    int error;                      // the run's error; 0: the listing is written
  };
  const Case cases[] = {
      {"a link to a file outside",
       [&] {
         drive_.link(outside_file, "work.tmp");
         return true;
       },
       0},
      {"a FIFO",
       [&] {
         drive_.fifo("work.tmp");
         return true;
       },
       0},
      {"a hard link to a file outside",
       [&] { return ::link(outside_file.c_str(), drive_.path("work.tmp").c_str()) == 0; }, 0},
      {"another user's file",
       [&] {
         drive_.write("work.tmp", "theirs");
         return ::geteuid() == 0 && ::chown(drive_.path("work.tmp").c_str(), 65534, 65534) == 0;
       },
       0},
      {"a directory",
       [&] {
         drive_.mkdir("work.tmp");
         return true;
       },
       err::kPathFileAccessError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(outside_file) << "untouched";
    ::unlink(drive_.path("work.tmp").c_str());
    ::rmdir(drive_.path("work.tmp").c_str());
    if (!c.prepare()) continue;
    EXPECT_EQ(command_error(interpreter_, "dir C:\\A\\*.* > \\work.tmp"), c.error);
    EXPECT_EQ(TempDrive::read_file(outside_file), "untouched");
    if (c.error != 0) continue;
    struct stat st;
    ASSERT_EQ(::lstat(drive_.path("work.tmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // a work file, for its owner alone
    EXPECT_NE(drive_.read("work.tmp").find(" Directory of  C:\\A\\*.*"), std::string::npos);
  }
  ::rmdir(drive_.path("work.tmp").c_str());
}

// A file bind-mounted over the target's name is neither written nor
// replaced (a mount point cannot be unlinked): the run ends.
TEST_F(BuiltinInterpreterTest, RedirectionOntoAMountedFileEndsTheRun) {
  const std::string outside_file = drive_.outside() + "/victim";
  std::ofstream(outside_file) << "untouched";
  drive_.write("work.sub", "");
  ScopedMount mount(outside_file, drive_.path("work.sub"), nullptr, MS_BIND);
  if (!mount.mounted()) GTEST_SKIP() << "bind mount refused";
  EXPECT_NE(command_error(interpreter_, "dir C:\\*.* > \\work.sub"), 0);
  EXPECT_EQ(TempDrive::read_file(outside_file), "untouched");
}

TEST_F(BuiltinInterpreterTest, RedirectionReusesTheFileThatAnswersToTheName) {
  drive_.write("WORK.SUB", "old");
  run_command("dir C:\\*.* > \\work.sub");
  EXPECT_FALSE(drive_.exists("work.sub"));
  EXPECT_NE(drive_.read("WORK.SUB").find(" Directory of  C:\\*.*"), std::string::npos);
}

// The listing file is kept open from one command to the next; it is written
// again only while the name still leads to it and it still has one link.
TEST_F(BuiltinInterpreterTest, AListingFileKeptOpenIsWrittenOnlyWhileItIsStillTheFileNamed) {
  const std::string outside = drive_.outside() + "/copy";
  UniqueFd held;  // the file as it was, for a case that gives it away
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* untouched;  // a file that must keep the first listing ("" for none)
  };
  const Case cases[] = {
      {"unchanged", [] {}, ""},
      {"linked from outside",
       [&] { ASSERT_EQ(::link(drive_.path("work.sub").c_str(), outside.c_str()), 0); }, "outside"},
      {"renamed, another file answering to the name",
       [&] {
         ASSERT_EQ(::rename(drive_.path("work.sub").c_str(), drive_.path("old").c_str()), 0);
         drive_.write("WORK.SUB", "other");
       },
       "old"},
      {"given to another user",
       [&] {
         held.reset(::open(drive_.path("work.sub").c_str(), O_RDONLY));
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown(drive_.path("work.sub").c_str(), 65534, 65534), 0);
         }
       },
       "held"},
      {"replaced by a link to outside",
       [&] {
         std::ofstream(outside) << "outside";
         ASSERT_EQ(::unlink(drive_.path("work.sub").c_str()), 0);
         drive_.link(outside, "work.sub");
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"work.sub", "WORK.SUB", "old", "A/new"})
      ::unlink(drive_.path(name).c_str());
    ::unlink(outside.c_str());
    drive_.mkdir("A");
    // Made by the first command, kept open from the second.
    run_command("dir C:\\A\\*.* > \\work.sub");
    run_command("dir C:\\A\\*.* > \\work.sub");
    const std::string first = drive_.read("work.sub");
    c.change();
    drive_.write("A/new");
    run_command("dir C:\\A\\*.* > \\work.sub");
    const std::string written =
        drive_.exists("work.sub") ? drive_.read("work.sub") : drive_.read("WORK.SUB");
    EXPECT_NE(written.find("<FILE> new"), std::string::npos) << written;
    if (std::string(c.untouched) == "outside") {
      EXPECT_EQ(TempDrive::read_file(outside), first);
    }
    if (std::string(c.untouched) == "old") {
      EXPECT_EQ(drive_.read("old"), first);
    }
    if (std::string(c.untouched) == "held" && ::geteuid() == 0) {
      EXPECT_EQ(TempDrive::read_file("/proc/self/fd/" + std::to_string(held.get())), first);
    }
    struct stat st;
    if (::lstat(drive_.path("work.sub").c_str(), &st) == 0) {
      EXPECT_TRUE(S_ISREG(st.st_mode));
    }
    if (std::string(c.what) == "replaced by a link to outside") {
      EXPECT_EQ(TempDrive::read_file(outside), "outside");
    }
  }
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

// A stand-in for the terminal that records the hand-over.
class RecordingTerminal : public Terminal {
 public:
  Display* display() override { return nullptr; }
  int input_fd() const override { return -1; }
  void take_over() override { events.push_back("take_over"); }
  void hand_back() override { events.push_back("hand_back"); }
  void restore() override { events.push_back("restore"); }
  std::vector<std::string> events;
};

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
       }},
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
    run_command(console, interpreter, c.command);
    EXPECT_TRUE(changed);
    c.check(drive);
  }
}

class ExternalInterpreterTest : public ::testing::Test {
 protected:
  ExternalInterpreterTest() {
    script_ = drive_.outside() + "/interp.sh";
    argv_file_ = drive_.outside() + "/argv";
    std::ofstream(script_) << "#!/bin/sh\n"
                           << "{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done; } > '"
                           << argv_file_ << "'\n";
    ::chmod(script_.c_str(), 0755);
    ::setenv("COMSPEC", script_.c_str(), 1);
    auto terminal = std::make_unique<RecordingTerminal>();
    terminal_ = terminal.get();
    console_.terminal = std::move(terminal);
  }
  ~ExternalInterpreterTest() override { ::unsetenv("COMSPEC"); }
  void run_command(std::string_view line, CallSite where = CallSite::current()) {
    voidscan::run_command(console_, interpreter_, line, where);
  }
  int run_error(const std::string& line) {
    try {
      run_command(line);
    } catch (const RunEnd& end) {
      return end.error;
    }
    return 0;
  }

  TempDrive drive_;
  BuiltinInterpreter interpreter_{drive_.dos()};
  ConsoleSession console_;
  RecordingTerminal* terminal_ = nullptr;  // console_'s
  std::string script_;
  std::string argv_file_;
};

TEST_F(ExternalInterpreterTest, GetsSlashCAndTheLineUnchangedWithTheTerminalHandedBack) {
  const std::string line = "dir C:\\MY  DIR\\*.* > \\work.sub";
  EXPECT_EQ(run_error(line), 0);
  EXPECT_EQ(TempDrive::read_file(argv_file_), "2\n[/C]\n[" + line + "]\n");
  EXPECT_EQ(terminal_->events, (std::vector<std::string>{"hand_back", "take_over"}));
}

TEST_F(ExternalInterpreterTest, ALineOver124CharactersEndsTheRunBeforeAnythingStarts) {
  EXPECT_EQ(run_error(std::string(124, 'x')), 0);
  ::unlink(argv_file_.c_str());
  EXPECT_EQ(run_error(std::string(125, 'x')), err::kIllegalFunctionCall);
  struct stat st;
  EXPECT_NE(::stat(argv_file_.c_str(), &st), 0) << "the interpreter ran";
}

TEST_F(ExternalInterpreterTest, AProgramThatCannotStartIsIllegalFunctionCall) {
  ::setenv("COMSPEC", (drive_.outside() + "/missing").c_str(), 1);
  EXPECT_EQ(run_error("del \\work.tmp > NUL"), err::kIllegalFunctionCall);
  EXPECT_EQ(terminal_->events, (std::vector<std::string>{"hand_back", "take_over"}));
  ::chmod(script_.c_str(), 0644);  // there, but not a program
  ::setenv("COMSPEC", script_.c_str(), 1);
  EXPECT_EQ(run_error("del \\work.tmp > NUL"), err::kIllegalFunctionCall);
}

// A command ended by Ctrl-C (SIGINT) stops the run as a break, once the
// terminal is taken back; one that fails in any other way does not.
TEST_F(ExternalInterpreterTest, ACommandEndedByCtrlCIsABreakStop) {
  struct Case {
    const char* body;
    bool breaks;
  } cases[] = {
      {"kill -INT $$\n", true},
      {"kill -TERM $$\n", false},
      {"exit 3\n", false},
  };
  for (const Case& c : cases) {
    std::ofstream(script_) << "#!/bin/sh\n" << c.body;
    terminal_->events.clear();
    bool stopped = false;
    try {
      run_command("del \\work.tmp > NUL");
    } catch (const RunEnd& end) {
      stopped = end.stopped && end.error == 0;
    }
    EXPECT_EQ(stopped, c.breaks) << c.body;
    EXPECT_EQ(terminal_->events, (std::vector<std::string>{"hand_back", "take_over"})) << c.body;
  }
}

TEST_F(ExternalInterpreterTest, AnEmptyComspecMeansTheBuiltInInterpreter) {
  ::setenv("COMSPEC", "", 1);
  drive_.write("work.tmp");
  EXPECT_EQ(run_error("del \\work.tmp > NUL"), 0);
  EXPECT_FALSE(drive_.exists("work.tmp"));
}

}  // namespace
}  // namespace voidscan
