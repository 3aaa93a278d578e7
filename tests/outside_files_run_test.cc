// Whole-program runs that try to make the program touch something outside
// its drive or another user's files: files bind-mounted over the work files'
// names, the current directory reached through a bind mount, another user's
// work files in a shared root, a drive name full of escape sequences, and a
// file size limit. Files outside the drive are compared before and after.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/run_helpers.h"
#include "testsupport/temp_drive.h"
#include "testsupport/tmpfs_mount.h"

namespace voidscan::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// Every entry below `top` (not through links, not into mounts), with its
// type, mode, owner, link count and, for a file, its contents.
std::map<std::string, std::string> snapshot(const std::string& top) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    std::ostringstream line;
    line << std::oct << st.st_mode << std::dec << " " << st.st_uid << " " << st.st_nlink;
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(it->path(), std::ios::binary);
      line << " " << in.rdbuf();
    }
    out[fs::relative(it->path(), top).string()] = line.str();
  }
  return out;
}

std::string read_fd(int fd) {
  std::string all;
  char buf[4096];
  ssize_t n;
  off_t at = 0;
  while ((n = ::pread(fd, buf, sizeof buf, at)) > 0) {
    all.append(buf, static_cast<size_t>(n));
    at += n;
  }
  return all;
}

bool finished(const ProgramResult& result) {
  return result.output.find("Finished!") != std::string::npos;
}

// A file of the same file system as the drive, and one of another (a tmpfs),
// bind-mounted over each name the program writes in the root: a /T run ends
// with an error and writes no byte into either.
TEST(OutsideFilesRunTest, AFileMountedOverAWorkFileIsNeverWrittenThrough) {
  for (const char* name : {"work.tmp", "work.sub", "work.out", "empty.sub"}) {
    for (const bool other_file_system : {false, true}) {
      SCOPED_TRACE(std::string(name) +
                   (other_file_system ? " from a tmpfs" : " from the same file system"));
      TempDrive drive;
      TempDrive outside;
      drive.make_dirs({"A/E", "B"});
      std::unique_ptr<TmpfsMount> tmpfs;
      std::string source_dir = outside.path();
      if (other_file_system) {
        outside.make_dirs({"fs"});
        tmpfs = std::make_unique<TmpfsMount>(outside.host("fs"), "64k");
        if (!tmpfs->mounted()) GTEST_SKIP() << "tmpfs mount refused: " << tmpfs->error();
        source_dir = outside.host("fs");
      }
      std::ofstream(source_dir + "/precious") << "precious contents\n";
      const auto before = snapshot(outside.path());
      drive.write_file(name, "");
      ScopedMount bind(source_dir + "/precious", drive.host(name), nullptr, MS_BIND);
      if (!bind.mounted()) GTEST_SKIP() << "bind mount refused";
      const ProgramResult result = run_voidscan(drive, "/T");
      EXPECT_FALSE(finished(result)) << result.output;
      EXPECT_NE(result.output.find(" in module VOIDSCAN at address "), std::string::npos)
          << result.output;
      EXPECT_EQ(snapshot(outside.path()), before);
      EXPECT_TRUE(drive.exists("A/E"));
    }
  }
}

// The current directory reached through a bind mount, of the whole drive or
// of a part of it, is the drive's current directory all the same: never
// removed. Other empty directories go as usual.
TEST(OutsideFilesRunTest, TheCurrentDirectoryReachedThroughABindMountIsNotRemoved) {
  struct Case {
    const char* bound;  // the part of the drive bound ("" for the root)
    const char* cwd;    // below the bind mount
    const char* kept;   // the current directory, relative to the drive
    const char* dos;
  };
  const Case cases[] = {
      {"", "e", "e", "C:\\E"},
      {"x", "y", "x/y", "C:\\X\\Y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    TempDrive drive;
    TempDrive view;
    drive.make_dirs({"e", "x/y", "gone"});
    drive.write_file("nodelete.sub", "");
    const std::string source = *c.bound ? drive.host(c.bound) : drive.path();
    ScopedMount bind(source, view.path(), nullptr, MS_BIND);
    if (!bind.mounted()) GTEST_SKIP() << "bind mount refused";
    ProgramRun run;
    run.arguments = {"/D"};
    run.environment["VOIDSCAN_DRIVE"] = drive.path();
    run.unset = {"COMSPEC"};
    run.cwd = view.host(c.cwd);
    const ProgramResult result = run_program(run);
    EXPECT_TRUE(finished(result)) << result.output;
    EXPECT_NE(result.output.find(std::string(c.dos) + " has been NOT deleted!"), std::string::npos)
        << result.output;
    EXPECT_TRUE(drive.exists(c.kept));
    EXPECT_FALSE(drive.exists("gone"));
  }
}

// In a shared root (mode 1777) another user made a file under a name the
// program writes and holds it open: the program neither writes it nor
// deletes it to make one of its own there, so that user reads nothing of
// the listing (which names entries of a directory only its owner may read)
// and keeps the file. The run ends with its error.
TEST(OutsideFilesRunTest, AnotherUsersWorkFilesInASharedRootAreNeitherWrittenNorReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  for (const char* name : {"work.tmp", "work.sub", "work.out", "empty.sub"}) {
    SCOPED_TRACE(name);
    TempDrive drive;
    drive.make_dirs({"secret/e"});
    ASSERT_EQ(::chmod(drive.host("secret").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(drive.path().c_str(), 01777), 0);
    drive.write_file(name, "nobody's\n");
    ASSERT_EQ(::chown(drive.host(name).c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(drive.host(name).c_str(), 0666), 0);
    const int held = ::open(drive.host(name).c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    const ProgramResult result = run_voidscan(drive, "/T");
    EXPECT_EQ(result.exit_code, 75) << result.output;
    EXPECT_NE(result.output.find("Path/File access error"), std::string::npos) << result.output;
    EXPECT_EQ(read_fd(held), "nobody's\n");
    struct stat held_st, named_st;
    ASSERT_EQ(::fstat(held, &held_st), 0);
    ASSERT_EQ(::lstat(drive.host(name).c_str(), &named_st), 0);
    EXPECT_EQ(named_st.st_ino, held_st.st_ino);  // still under its name
    EXPECT_EQ(named_st.st_uid, kNobody);
    ::close(held);
    EXPECT_TRUE(drive.exists("secret/e"));
  }
}

// Run as an unprivileged user, the program cannot replace root's files in
// the sticky root: it ends with an error and leaves them as they were.
TEST(OutsideFilesRunTest, AnUnprivilegedRunNeverWritesIntoAnotherUsersFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  for (const char* name : {"work.tmp", "work.sub", "work.out", "empty.sub"}) {
    SCOPED_TRACE(name);
    TempDrive drive;
    drive.make_dirs({"a/e"});
    ASSERT_EQ(::chmod(drive.path().c_str(), 01777), 0);
    ASSERT_EQ(::chmod(drive.host("a").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(drive.host("a/e").c_str(), 0777), 0);
    drive.write_file(name, "root's\n");
    ASSERT_EQ(::chmod(drive.host(name).c_str(), 0666), 0);
    const auto before = snapshot(drive.path());
    ProgramRun run;
    run.launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    run.arguments = {"/T"};
    run.environment["VOIDSCAN_DRIVE"] = drive.path();
    run.unset = {"COMSPEC"};
    run.cwd = "/";
    const ProgramResult result = run_program(run);
    EXPECT_FALSE(finished(result)) << result.output;
    EXPECT_NE(result.output.find("Path/File access error"), std::string::npos) << result.output;
    EXPECT_EQ(drive.read_file(name), "root's\n");
    // Only the files the run made of its own may have come or gone.
    auto after = snapshot(drive.path());
    for (auto it = after.begin(); it != after.end();) {
      struct stat st;
      const bool own = ::lstat(drive.host(it->first).c_str(), &st) == 0 && st.st_uid == kNobody;
      it = own ? after.erase(it) : std::next(it);
    }
    EXPECT_EQ(after, before);
  }
}

// The protection list is read only while it is a regular file of the
// drive's own mount, with one link, the user's or root's. Anything else
// (another user's list, even an empty one, which would let everything go;
// a file of further links; a file bind-mounted over the name) is never
// read: Delete mode ends with "Path/File access error" at the first empty
// directory and removes nothing.
TEST(OutsideFilesRunTest, OnlyTheUsersOrRootsProtectionListIsRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users and to bind-mount";
  struct Case {
    const char* what;
    bool unprivileged;  // the run as user 65534, the drive open to it
    bool read;          // the list is read: KEEP is protected, the rest goes
  };
  const Case cases[] = {
      {"the user's own list", false, true},
      {"root's list, the run unprivileged", true, true},
      {"another user's empty list", false, false},
      {"another user's list, the run unprivileged", true, false},
      {"a list of two links", false, false},
      {"an empty file bind-mounted over the list", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDrive drive;
    TempDrive outside;
    drive.make_dirs({"keep", "gone", "also/gone"});
    ASSERT_EQ(::chmod(drive.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(drive.host("also").c_str(), 0777), 0);
    const std::string what = c.what;
    const std::string list = drive.host("nodelete.sub");
    drive.write_file("nodelete.sub", what.find("empty") == std::string::npos ? "C:\\KEEP\r\n" : "");
    std::unique_ptr<ScopedMount> bind;
    if (what == "another user's empty list") {
      ASSERT_EQ(::chown(list.c_str(), kNobody, kNobody), 0);
    } else if (what == "another user's list, the run unprivileged") {
      ASSERT_EQ(::chown(list.c_str(), kNobody - 1, kNobody - 1), 0);
    } else if (what == "a list of two links") {
      ASSERT_EQ(::link(list.c_str(), outside.host("second").c_str()), 0);
    } else if (what == "an empty file bind-mounted over the list") {
      outside.write_file("empty", "");
      drive.write_file("nodelete.sub", "C:\\KEEP\r\n");
      bind = std::make_unique<ScopedMount>(outside.host("empty"), list, nullptr, MS_BIND);
      if (!bind->mounted()) GTEST_SKIP() << "bind mount refused";
    }
    const auto before = find_empty_dos_paths(drive);
    ProgramRun run;
    if (c.unprivileged) {
      if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
      run.launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
      run.cwd = "/";
    }
    run.arguments = {"/D"};
    run.environment["VOIDSCAN_DRIVE"] = drive.path();
    run.unset = {"COMSPEC"};
    const ProgramResult result = run_program(run);
    if (c.read) {
      EXPECT_EQ(result.exit_code, 0) << result.output;
      EXPECT_TRUE(finished(result)) << result.output;
      EXPECT_EQ(drive.empty_directories(), (std::vector<std::string>{"also", "keep"}));
    } else {
      EXPECT_EQ(result.exit_code, 75) << result.output;
      EXPECT_NE(result.output.find("Path/File access error in module VOIDSCAN"), std::string::npos)
          << result.output;
      EXPECT_EQ(result.output.find("Deleting"), std::string::npos) << result.output;
      EXPECT_EQ(find_empty_dos_paths(drive), before);
    }
  }
}

// voidscan-paths holds the report and the protection list to the same rule:
// a report or list that is not the user's own file of the drive is never
// read, and the command says so and ends with status 2.
TEST(OutsideFilesRunTest, VoidscanPathsReadsOnlyTheUsersOwnReportAndList) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users and to bind-mount";
  struct Case {
    const char* what;
    const char* file;  // the file that is not the user's own
  };
  const Case cases[] = {
      {"a report bind-mounted over the name", "empty.sub"},
      {"another user's report", "empty.sub"},
      {"a report of two links", "empty.sub"},
      {"a list bind-mounted over the name", "nodelete.sub"},
      {"another user's list", "nodelete.sub"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDrive drive;
    TempDrive outside;
    drive.make_dirs({"a", "b"});
    drive.write_file("empty.sub", "C:\\A is Empty!\r\nC:\\B is Empty!\r\n");
    drive.write_file("nodelete.sub", "C:\\A\r\n");
    const std::string what = c.what;
    const std::string at = drive.host(c.file);
    std::unique_ptr<ScopedMount> bind;
    if (what.find("bind-mounted") != std::string::npos) {
      outside.write_file("forged", std::string(c.file) == "empty.sub" ? "C:\\B is Empty!\r\n" : "");
      bind = std::make_unique<ScopedMount>(outside.host("forged"), at, nullptr, MS_BIND);
      if (!bind->mounted()) GTEST_SKIP() << "bind mount refused";
    } else if (what.find("another user's") != std::string::npos) {
      ASSERT_EQ(::chown(at.c_str(), kNobody, kNobody), 0);
    } else {
      ASSERT_EQ(::link(at.c_str(), outside.host("second").c_str()), 0);
    }
    ProgramRun run;
    run.program = VOIDSCAN_PATHS_EXE;
    run.arguments = {"--unprotected"};
    run.environment["VOIDSCAN_DRIVE"] = drive.path();
    run.capture_errors = true;
    const ProgramResult result = run_program(run);
    EXPECT_EQ(result.exit_code, 2) << result.output << result.errors;
    EXPECT_NE(result.errors.find("Path/File access error"), std::string::npos) << result.errors;
    EXPECT_EQ(result.output, "");
  }
}

// The refusal shows the drive's name with its control bytes escaped: no
// escape sequence of the variable reaches the terminal.
TEST(OutsideFilesRunTest, TheDriveRefusalShowsControlBytesEscaped) {
  const ProgramResult result = run_voidscan_at(
      "/nonexistent/\x1b]0;title\x07\x1b[2J\x9b"
      "31m\\end",
      "/T");
  EXPECT_EQ(result.output,
            "\r\nVOIDSCAN_DRIVE names no directory: "
            "/nonexistent/\\x1B]0;title\\x07\\x1B[2J\\x9B31m\\\\end\r\n");
}

// Over the file size limit the write fails and is reported as a full disk,
// instead of the signal ending the process.
TEST(OutsideFilesRunTest, AWriteBeyondTheFileSizeLimitIsReportedAsAFullDisk) {
  TempDrive drive;
  drive.make_tree(2000);
  ProgramRun run;
  run.launcher = {"sh", "-c", "ulimit -f 4 && exec \"$0\" \"$@\""};
  run.arguments = {"/T"};
  run.environment["VOIDSCAN_DRIVE"] = drive.path();
  run.unset = {"COMSPEC"};
  const ProgramResult result = run_program(run);
  EXPECT_EQ(result.signal, 0);
  EXPECT_NE(result.output.find("Disk full in module VOIDSCAN at address "), std::string::npos)
      << result.output.substr(0, 2000);
  EXPECT_FALSE(finished(result));
}

}  // namespace
}  // namespace voidscan::testing
