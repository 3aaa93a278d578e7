#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "console/console_session.h"
#include "console/termination.h"
#include "system/builtin_interpreter.h"
#include "system/command_shell.h"
#include "system/command_shell_test.h"
#include "testsupport/temp_drive.h"

namespace voidscan {
namespace {

// Whatever stands in the target's place, the listing goes only into a
// regular file of the drive's own mount that is this process's, with one
// link: anything else is neither written through nor replaced, and the run
// ends with its error.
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
       err::kPathFileAccessError},
      {"a FIFO",
       [&] {
         drive_.fifo("work.tmp");
         return true;
       },
       err::kPathFileAccessError},
      {"a hard link to a file outside",
       [&] { return ::link(outside_file.c_str(), drive_.path("work.tmp").c_str()) == 0; },
       err::kPathFileAccessError},
      {"another user's file",
       [&] {
         drive_.write("work.tmp", "theirs");
         return ::geteuid() == 0 && ::chown(drive_.path("work.tmp").c_str(), 65534, 65534) == 0;
       },
       err::kPathFileAccessError},
      {"nothing", [] { return true; }, 0},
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
    EXPECT_EQ(command_error("dir C:\\A\\*.* > \\work.tmp"), c.error);
    EXPECT_EQ(TempDrive::read_host_file(outside_file), "untouched");
    struct stat st;
    if (c.error != 0) {
      // Left as it was: never unlinked in favour of a file of the run's own.
      EXPECT_EQ(::lstat(drive_.path("work.tmp").c_str(), &st), 0);
      EXPECT_FALSE(S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1);
      continue;
    }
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
// replaced: the run ends.
TEST_F(BuiltinInterpreterTest, RedirectionOntoAMountedFileEndsTheRun) {
  const std::string outside_file = drive_.outside() + "/victim";
  std::ofstream(outside_file) << "untouched";
  drive_.write("work.sub", "");
  ScopedMount mount(outside_file, drive_.path("work.sub"), nullptr, MS_BIND);
  if (!mount.mounted()) GTEST_SKIP() << "bind mount refused";
  EXPECT_EQ(command_error("dir C:\\*.* > \\work.sub"), err::kPathFileAccessError);
  EXPECT_EQ(TempDrive::read_host_file(outside_file), "untouched");
}

TEST_F(BuiltinInterpreterTest, RedirectionReusesTheFileThatAnswersToTheName) {
  drive_.write("WORK.SUB", "old");
  run_command("dir C:\\*.* > \\work.sub");
  EXPECT_FALSE(drive_.exists("work.sub"));
  EXPECT_NE(drive_.read("WORK.SUB").find(" Directory of  C:\\*.*"), std::string::npos);
}

// The listing file is kept open from one command to the next; it is written
// again only while the name still leads to it and it is still the run's own:
// otherwise what holds the name is left as it is and the run ends.
TEST_F(BuiltinInterpreterTest, AListingFileKeptOpenIsWrittenOnlyWhileItIsStillTheFileNamed) {
  const std::string outside = drive_.outside() + "/copy";
  UniqueFd held;  // the file as it was, for a case that gives it away
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* untouched;  // a file that must keep the first listing ("" for none)
    int error;              // the run's error; 0: the new listing is written
  };
  const Case cases[] = {
      {"unchanged", [] {}, "", 0},
      {"linked from outside",
       [&] { ASSERT_EQ(::link(drive_.path("work.sub").c_str(), outside.c_str()), 0); }, "outside",
       err::kPathFileAccessError},
      {"renamed, another file answering to the name",
       [&] {
         ASSERT_EQ(::rename(drive_.path("work.sub").c_str(), drive_.path("old").c_str()), 0);
         drive_.write("WORK.SUB", "other");
       },
       "old", 0},
      {"given to another user",
       [&] {
         held.reset(::open(drive_.path("work.sub").c_str(), O_RDONLY));
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown(drive_.path("work.sub").c_str(), 65534, 65534), 0);
         }
       },
       "held", ::geteuid() == 0 ? err::kPathFileAccessError : 0},
      {"replaced by a link to outside",
       [&] {
         std::ofstream(outside) << "outside";
         ASSERT_EQ(::unlink(drive_.path("work.sub").c_str()), 0);
         drive_.link(outside, "work.sub");
       },
       "", err::kPathFileAccessError},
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
    EXPECT_EQ(command_error("dir C:\\A\\*.* > \\work.sub"), c.error);
    if (c.error == 0) {
      const std::string written =
          drive_.exists("work.sub") ? drive_.read("work.sub") : drive_.read("WORK.SUB");
      EXPECT_NE(written.find("<FILE> new"), std::string::npos) << written;
    }
    if (std::string(c.untouched) == "outside") {
      EXPECT_EQ(TempDrive::read_host_file(outside), first);
    }
    if (std::string(c.untouched) == "old") {
      EXPECT_EQ(drive_.read("old"), first);
    }
    if (std::string(c.untouched) == "held" && ::geteuid() == 0) {
      EXPECT_EQ(TempDrive::read_host_file("/proc/self/fd/" + std::to_string(held.get())), first);
    }
    if (std::string(c.what) == "replaced by a link to outside") {
      EXPECT_EQ(TempDrive::read_host_file(outside), "outside");
      struct stat st;
      ASSERT_EQ(::lstat(drive_.path("work.sub").c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
  }
}

}  // namespace
}  // namespace voidscan
