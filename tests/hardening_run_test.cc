// Whole-program runs against hostile trees and faults: mounts, deep and wide
// trees, full and read-only disks, work files that are links or FIFOs,
// concurrent changes and signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "testsupport/run_helpers.h"
#include "testsupport/tmpfs_mount.h"

namespace voidscan::testing {
namespace {

// Drive C: on a 64 KiB tmpfs of its own, with an empty directory and an
// empty protection list.
class SmallDiskRunTest : public ::testing::Test {
 protected:
  // The order matters: the mount point must exist before the mount, and the contents must be made
  // after it, or the mount would hide them.
  void SetUp() override {
    drive_.make_dirs({"disk"});
    mount_.emplace(drive_.host("disk"), "64k");
    SKIP_UNLESS_MOUNTED(*mount_);
    drive_.make_dirs({"disk/empty"});
    drive_.write_file("disk/nodelete.sub", "");
  }
  TempDrive drive_;
  // Optional because the mount point is made only in SetUp. Declared after drive_, so it is
  // destroyed before the drive that contains its mount point.
  std::optional<TmpfsMount> mount_;
};

TEST(HardeningRunTest, RootCurrentDirectoryAndMountPointsAreNeverRemovedOrEntered) {
  TempDrive drive;
  drive.make_dirs({"here", "mnt", "plain"});
  TmpfsMount mount(drive.host("mnt"), "64k");
  SKIP_UNLESS_MOUNTED(mount);
  drive.make_dirs({"mnt/inside-empty"});
  drive.write_file("nodelete.sub", "");
  // The run is set up by hand because it needs a working directory inside the drive. COMSPEC is
  // unset so that an interpreter from the caller's environment plays no part.
  ProgramRun run;
  run.arguments = {"/D"};
  run.environment["VOIDSCAN_DRIVE"] = drive.path();
  run.unset = {"COMSPEC"};
  run.cwd = drive.host("here");
  const ProgramResult result = run_program(run);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(drive.exists("here"));              // the current directory
  EXPECT_TRUE(drive.exists("mnt/inside-empty"));  // another file system: not entered
  EXPECT_TRUE(drive.exists("mnt"));
  EXPECT_FALSE(drive.exists("plain"));
  // The name must not even appear in the output: a directory that was listed but spared would
  // still mean the mount had been entered.
  EXPECT_EQ(result.output.find("INSIDE-EMPTY"), std::string::npos);
  EXPECT_NE(result.output.find("C:\\HERE has been NOT deleted!"), std::string::npos);
}

TEST(HardeningRunTest, BindMountInsideTheDriveIsNotEntered) {
  TempDrive drive;
  TempDrive other;
  drive.make_dirs({"bound"});
  other.make_dirs({"precious-empty"});
  // Both drives lie on the same file system, so the bound directory can have the same device
  // number as the drive around it. Comparing devices alone would not notice the crossing; the
  // mount has to be compared too.
  if (mount(other.path().c_str(), drive.host("bound").c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "bind mount refused";
  }
  drive.write_file("nodelete.sub", "");
  const ProgramResult result = run_voidscan(drive, "/D");
  // Detached right after the run, so that `drive` no longer leads into `other` when the two are
  // destroyed.
  umount2(drive.host("bound").c_str(), MNT_DETACH);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(other.exists("precious-empty"));
}

TEST(HardeningRunTest, DeepAndWideTreesComplete) {
  TempDrive drive;
  // 3,000 levels: paths far beyond PATH_MAX, built with relative mkdir.
  {
    const std::string base = drive.host("");
    // chdir changes the directory of the whole test process, so the old one is kept open as a
    // descriptor to return to.
    const int saved = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(chdir(base.c_str()), 0);
    // Each level adds six bytes to the path, "/level", so 3,000 levels make about 18,000 bytes
    // against a PATH_MAX of 4,096. No single mkdir call could name the last one.
    for (int i = 0; i < 3000; ++i) {
      ASSERT_EQ(mkdir("level", 0755), 0);
      ASSERT_EQ(chdir("level"), 0);
    }
    ASSERT_EQ(fchdir(saved), 0);
    close(saved);
  }
  drive.make_dirs({"wide"});
  for (int i = 0; i < 20000; ++i) mkdir(drive.host("wide/d" + std::to_string(i)).c_str(), 0755);
  const ProgramResult result = run_voidscan(drive, "/T", std::nullopt);
  EXPECT_EQ(result.exit_code, 0);
  const std::vector<std::string> report = crlf_lines(drive.read_file("empty.sub"));
  // One line for each of the 20,000 directories in wide and one for the deepest level. Every other
  // level holds a subdirectory, and so does wide itself.
  ASSERT_EQ(report.size(), 20001u);
  std::string deepest = "C:";
  for (int i = 0; i < 3000; ++i) deepest += "\\LEVEL";
  // The survey goes in byte order of names, so the level chain is reported before anything in
  // wide.
  EXPECT_EQ(report[0], deepest + " is Empty!");
  EXPECT_NE(result.output.find("Finished!"), std::string::npos);
}

TEST(HardeningRunTest, WideDirectoryIsEmptiedInDeleteMode) {
  TempDrive drive;
  drive.make_dirs({"wide"});
  for (int i = 0; i < 5000; ++i) mkdir(drive.host("wide/Sub" + std::to_string(i)).c_str(), 0755);
  drive.write_file("wide/Sub77/keep", "x");
  // Of the 5,000 subdirectories, this line protects Sub4999 and the file protects Sub77. The other
  // 4,998 must go, and wide stays because it still holds those two.
  drive.write_file("nodelete.sub", "C:\\WIDE\\SUB4999\r\n");
  EXPECT_EQ(run_voidscan(drive, "/D").exit_code, 0);
  EXPECT_EQ(drive.directories(), (std::vector<std::string>{"wide", "wide/Sub4999", "wide/Sub77"}));
  EXPECT_EQ(drive.read_file("wide/Sub77/keep"), "x");
}

TEST(HardeningRunTest, DiskFillingDuringTheSurveyIsDiskFullAndRemovesNothing) {
  TempDrive drive;
  drive.make_dirs({"disk"});
  TmpfsMount mount(drive.host("disk"), "256k");
  SKIP_UNLESS_MOUNTED(mount);
  // The names alone come to 400 * 29 bytes plus 1,090 digits, 12,690 bytes. The filler leaves no
  // more than 8 KiB of the 256 KiB when it fits whole, so a listing of all the directories cannot
  // be stored.
  for (int i = 0; i < 400; ++i)
    mkdir(drive.host("disk/a-rather-long-directory-name-" + std::to_string(i)).c_str(), 0755);
  drive.write_file("disk/nodelete.sub", "");
  // Fill what is left, so the work files cannot be written in full.
  drive.write_file("disk/filler", std::string(248 * 1024, 'x'));
  const ProgramResult result = run_voidscan_at(drive.host("disk"), "/D");
  EXPECT_EQ(result.exit_code, 61);
  EXPECT_NE(result.output.find("Disk full in module VOIDSCAN"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("Finished!"), std::string::npos);
  // All 400 directories are empty and unprotected, so each would be a candidate. A listing cut
  // short by the full disk must not be acted on, not even for the entries that did fit.
  int left = 0;
  for (int i = 0; i < 400; ++i)
    left += drive.exists("disk/a-rather-long-directory-name-" + std::to_string(i));
  EXPECT_EQ(left, 400);
}

// With no free block, a failed write that went unnoticed would leave an empty listing, and the run
// would look like a successful survey that found nothing.
TEST_F(SmallDiskRunTest, DiskWithNoRoomAtAllIsDiskFullNotAnEmptySurvey) {
  drive_.write_file("disk/filler", std::string(64 * 1024, 'x'));  // as much as fits
  const ProgramResult result = run_voidscan_at(drive_.host("disk"), "/D");
  EXPECT_EQ(result.exit_code, 61);
  EXPECT_NE(result.output.find("Disk full in module VOIDSCAN"), std::string::npos) << result.output;
  EXPECT_TRUE(drive_.exists("disk/empty"));
}

TEST_F(SmallDiskRunTest, ReadOnlyDriveGivesANumberedErrorAndChangesNothing) {
  // Remounted only now, because SetUp still had to write the directory and the list.
  ASSERT_TRUE(mount_->remount_read_only());
  const ProgramResult result = run_voidscan_at(drive_.host("disk"), "/D");
  EXPECT_EQ(result.exit_code, 70);
  EXPECT_NE(result.output.find("Permission denied in module VOIDSCAN at address "),
            std::string::npos)
      << result.output;
  EXPECT_TRUE(drive_.exists("disk/empty"));
  // drive_ is the directory around the mount, so its only entry must be "disk": no work file may
  // have landed beside the mount instead.
  EXPECT_EQ(drive_.root_entries().size(), 1u);
}

TEST(HardeningRunTest, WorkFilesThatAreLinksOrFifosAreNeverWrittenThrough) {
  enum Kind { kSymlink, kHardLink, kFifo };
  // Four names in three kinds make twelve runs, each on fresh drives so that no run sees what
  // another left.
  for (const char* name : {"work.tmp", "work.sub", "WORK.OUT", "EMPTY.SUB"}) {
    for (Kind kind : {kSymlink, kHardLink, kFifo}) {
      TempDrive drive;
      TempDrive elsewhere;  // on the same file system, so a hard link can reach it
      elsewhere.write_file("precious", "keep me");
      drive.make_dirs({"a"});
      if (kind == kFifo) {
        // Opening a FIFO for writing normally blocks until a reader comes, and none ever does
        // here, so a plain open would hang the run.
        ASSERT_EQ(mkfifo(drive.host(name).c_str(), 0644), 0);
      } else if (kind == kSymlink) {
        ASSERT_EQ(symlink(elsewhere.host("precious").c_str(), drive.host(name).c_str()), 0);
      } else {
        // A hard link shares its data with the other name, so truncating or writing the work file
        // in place would change "precious" although no link is followed.
        ASSERT_EQ(link(elsewhere.host("precious").c_str(), drive.host(name).c_str()), 0);
      }
      const ProgramResult result = run_voidscan(drive, "/T");
      // A work file that cannot be replaced ends the run with its error,
      // and the exit status says so.
      const bool reported =
          result.output.find(" in module VOIDSCAN at address ") != std::string::npos;
      EXPECT_EQ(result.exit_code != 0, reported) << name << ": " << result.exit_code;
      EXPECT_EQ(result.signal, 0) << name << " (hung or crashed)";
      EXPECT_EQ(elsewhere.read_file("precious"), "keep me") << name;
      EXPECT_TRUE(drive.exists("a"));
    }
  }
}

TEST(HardeningRunTest, ConcurrentChurnNeverCostsAFile) {
  TempDrive drive;
  drive.make_tree(1500);
  drive.write_file("nodelete.sub", "");
  const std::vector<std::string> files_before = drive.regular_files();
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    std::mt19937 rng(7);
    int n = 0;
    while (!stop) {
      const std::string dir = drive.host("churn" + std::to_string(rng() % 20));
      mkdir(dir.c_str(), 0755);
      const std::string file = dir + "/f";
      if (FILE* f = fopen(file.c_str(), "w")) fclose(f);
      unlink(file.c_str());
      if (++n % 3 == 0) rmdir(dir.c_str());
    }
  });
  const ProgramResult result = run_voidscan(drive, "/D");
  stop = true;
  churn.join();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.signal, 0);
  std::vector<std::string> files_after = drive.regular_files();
  files_after.erase(std::remove_if(files_after.begin(), files_after.end(),
                                   [](const std::string& f) { return f.rfind("churn", 0) == 0; }),
                    files_after.end());
  EXPECT_EQ(files_after, files_before);
}

TEST(HardeningRunTest, KilledRunsRemoveOnlyEmptyDirectoriesAndTheNextRunCleansUp) {
  TempDrive drive;
  drive.make_tree(1500);
  drive.write_file("nodelete.sub", "");
  const std::vector<std::string> files_before = drive.regular_files();
  std::mt19937 rng(11);
  const int signals[] = {SIGKILL, SIGTERM, SIGHUP, SIGINT};
  for (int round = 0; round < 12; ++round) {
    const std::vector<std::string> empty_before = drive.empty_directories();
    const std::set<std::string> allowed(empty_before.begin(), empty_before.end());
    const std::vector<std::string> dirs_before = drive.directories();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("VOIDSCAN_DRIVE", drive.path().c_str(), 1);
      unsetenv("COMSPEC");
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      setsid();
      execl(VOIDSCAN_EXE, VOIDSCAN_EXE, "/D", static_cast<char*>(nullptr));
      _exit(127);
    }
    usleep(1000 * (rng() % 120));
    kill(pid, signals[round % 4]);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::vector<std::string> dirs_after = drive.directories();
    for (const std::string& dir : dirs_before) {
      if (!std::binary_search(dirs_after.begin(), dirs_after.end(), dir)) {
        EXPECT_TRUE(allowed.count(dir)) << "removed a directory that was not empty: " << dir;
      }
    }
  }
  for (const std::string& f : files_before) EXPECT_TRUE(drive.exists(f)) << f;
  EXPECT_EQ(run_voidscan(drive, "/D").exit_code, 0);
  for (const std::string& name : drive.root_entries())
    EXPECT_NE(name.substr(0, 5), "work.") << name;
}

TEST(HardeningRunTest, ReaderGoneFromAPipeDoesNotCutTheRunShort) {
  TempDrive drive;
  drive.make_dirs({"a", "b", "c"});
  // The program's output goes into a pipe whose reader has already gone.
  const std::string command = "set -o pipefail; VOIDSCAN_DRIVE='" + drive.path() + "' '" +
                              VOIDSCAN_EXE + "' /T < /dev/null | true";
  // system() uses sh, which need not know pipefail, so bash is started explicitly. With pipefail a
  // failure of the program becomes the status of the pipeline; otherwise the status of true would
  // hide it.
  const int status = std::system(("bash -c \"" + command + "\"").c_str());
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The report goes to a file, so all three empty directories must be in it even though standard
  // output was lost.
  EXPECT_EQ(crlf_lines(drive.read_file("empty.sub")).size(), 3u);
}

// The program started through `sh -c SCRIPT`, where SCRIPT runs it as
// `"$@"` with the redirections a user would write.
std::vector<std::string> through_shell(const std::string& script) {
  return {"sh", "-c", script, "sh"};
}

// The directories a Delete-mode log names with `prefix` before them and
// `suffix` after them.
std::set<std::string> named_in(const std::string& log, const std::string& prefix,
                               const std::string& suffix) {
  std::set<std::string> named;
  for (const std::string& line : crlf_lines(log)) {
    if (line.size() > prefix.size() + suffix.size() && line.rfind(prefix, 0) == 0 &&
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
      named.insert(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
    }
  }
  return named;
}

// Redirected standard output that refuses the program's lines ends the run
// with the error of the refusal, at the next point between two directories
// or before the next removal: nothing is removed that the output does not
// announce, and the exit status is never 0. (A reader gone from a pipe is the one refusal that is
// dropped: see ReaderGoneFromAPipeDoesNotCutTheRunShort.)
TEST(HardeningRunTest, RedirectedOutputThatCannotBeWrittenEndsTheRunWithItsError) {
  TempDrive logs;
  logs.make_dirs({"disk"});
  TmpfsMount log_disk(logs.host("disk"), "8k");
  SKIP_UNLESS_MOUNTED(log_disk);
  const struct Case {
    const char* label;
    const char* command;
    std::string script;
  } cases[] = {
      {"/T > /dev/full", "/T", "exec \"$@\" > /dev/full"},
      {"/D > /dev/full", "/D", "exec \"$@\" > /dev/full"},
      {"/D > a log on a full disk", "/D", "exec \"$@\" > '" + logs.host("disk/delete.log") + "'"},
  };
  for (const Case& c : cases) {
    ::unlink(logs.host("disk/delete.log").c_str());
    TempDrive drive;
    // Names short enough that no line of the log wraps.
    for (int group = 0; group < 40; ++group) {
      for (int dir = 0; dir < 40; ++dir) {
        drive.make_dirs({"g" + std::to_string(group) + "/e" + std::to_string(dir)});
      }
      drive.write_file("g" + std::to_string(group) + "/keep", "x");
    }
    drive.write_file("nodelete.sub", "");
    const std::vector<std::string> empty_before = find_empty_dos_paths(drive);
    const std::vector<std::string> dirs_before = drive.directories();
    ProgramRun run;
    run.arguments = {c.command};
    run.environment["VOIDSCAN_DRIVE"] = drive.path();
    run.unset = {"COMSPEC"};
    run.launcher = through_shell(c.script);
    const ProgramResult result = run_program(run);
    EXPECT_EQ(result.exit_code, 61) << c.label;  // "Disk full"

    std::set<std::string> removed;
    for (const std::string& dir : dirs_before) {
      if (!drive.exists(dir)) removed.insert(dos_path_of(dir));
    }
    EXPECT_TRUE(
        std::includes(empty_before.begin(), empty_before.end(), removed.begin(), removed.end()))
        << c.label;
    // What the log shows as deleted was deleted, and nothing was removed
    // that the log does not announce.
    std::string log;
    if (logs.exists("disk/delete.log")) log = logs.read_file("disk/delete.log");
    const std::set<std::string> shown = named_in(log, "", " has been deleted!");
    const std::set<std::string> announced = named_in(log, "Deleting ", "");
    EXPECT_TRUE(std::includes(removed.begin(), removed.end(), shown.begin(), shown.end()))
        << c.label;
    EXPECT_TRUE(std::includes(announced.begin(), announced.end(), removed.begin(), removed.end()))
        << c.label << ": " << removed.size() << " removed, " << announced.size() << " announced";
    if (std::string(c.command) == "/T") {
      EXPECT_EQ(removed.size(), 0u) << c.label;
    }
  }
}

// A protection list written as users write text on Linux protects what it
// names in Delete mode, and only that.
TEST(HardeningRunTest, ProtectionListWrittenTheUnixWayProtectsWhatItNames) {
  const struct Case {
    const char* label;
    const char* writer;  // run by sh in the drive's root
    std::vector<std::string> kept;
  } cases[] = {
      {"echo", "echo 'C:\\HOME\\ALICE\\DESKTOP' > nodelete.sub", {"home/alice/Desktop"}},
      {"printf with LF",
       "printf '%s\\n' 'C:\\HOME\\ALICE\\DESKTOP' 'c:\\home\\alice\\music\\' > nodelete.sub",
       {"home/alice/Desktop", "home/alice/Music"}},
      {"CR alone, no last line end",
       "printf 'C:\\HOME\\ALICE\\MUSIC\\rC:\\HOME\\ALICE\\DESKTOP' > nodelete.sub",
       {"home/alice/Desktop", "home/alice/Music"}},
      {"a blank before LF", "echo 'C:\\HOME\\ALICE\\DESKTOP ' > nodelete.sub", {}},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    drive.make_dirs({"home/alice/Desktop", "home/alice/Music", "home/alice/Videos", "tmp"});
    drive.write_file("home/alice/notes.txt", "x");
    ProgramRun writer;
    writer.program = "/bin/sh";
    writer.arguments = {"-c", c.writer};
    writer.cwd = drive.path();
    ASSERT_EQ(run_program(writer).exit_code, 0) << c.label;
    const ProgramResult result = run_voidscan(drive, "/D");
    EXPECT_EQ(result.exit_code, 0) << c.label << "\n" << result.output;
    std::vector<std::string> expected = {"home", "home/alice"};
    expected.insert(expected.end(), c.kept.begin(), c.kept.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(drive.directories(), expected) << c.label;
    for (const std::string& dir : c.kept) {
      EXPECT_NE(result.output.find(dos_path_of(dir) + " is protected!  Not deleting it!"),
                std::string::npos)
          << c.label << "\n"
          << result.output;
    }
  }
}

// Too little memory, address space or stack for the program, and input that
// never ends an answer: each ends with its numbered error or runs exactly,
// never with a signal or for ever.
// The least address space, in steps of 128 KiB from 4 MiB, with which the
// dynamic loader loads the program at all (below it the loader refuses,
// exit 127, before the program runs); 0 when none up to 16 MiB.
int64_t least_loadable_address_space() {
  for (int64_t bytes = int64_t{4} << 20; bytes <= int64_t{16} << 20; bytes += int64_t{128} << 10) {
    ProgramRun run;
    run.arguments = {"/?"};
    run.launcher = {"prlimit", "--as=" + std::to_string(bytes), "--"};
    run.capture_errors = true;
    const ProgramResult result = run_program(run);
    if (result.exit_code != 127) return bytes;
  }
  return 0;
}

TEST(HardeningRunTest, LimitsAndEndlessInputEndWithTheirErrorOrRunExactly) {
  // A sanitizer reserves far more address space, and needs more stack, than
  // these limits leave: only the input case is run under one.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  const bool sanitized = true;
#else
  const bool sanitized = VOIDSCAN_SANITIZED;
#endif
  const int64_t least_space = sanitized ? 0 : least_loadable_address_space();
  ASSERT_TRUE(sanitized || least_space > 0) << "the loader refused every limit";
  const struct Case {
    const char* label;
    const char* command;
    std::vector<std::string> launcher;
    int exit_code;  // 0: the run is exact
    const char* shown;
  } cases[] = {
      // The least the program can be loaded with (about 6 MiB).
      {"prlimit --as=least",
       "/T",
       {"prlimit", "--as=" + std::to_string(least_space), "--"},
       7,
       "\r\nOut of memory"},
      {"ulimit -s 64", "/T", {"prlimit", "--stack=65536", "--"}, 7, "\r\nOut of memory"},
      {"ulimit -S -s 64", "/T", {"prlimit", "--stack=65536:unlimited", "--"}, 0, "Finished!"},
      {"ulimit -s 64, /D", "/D", {"prlimit", "--stack=65536", "--"}, 7, "\r\nOut of memory"},
      {"/I < /dev/zero", "/I", through_shell("exec \"$@\" < /dev/zero"), 62,
       "Input past end of file in module VOIDSCAN"},
  };
  for (const Case& c : cases) {
    if (sanitized && c.launcher.front() == "prlimit") continue;
    TempDrive drive;
    drive.make_dirs({"only"});
    drive.write_file("nodelete.sub", "");
    ProgramRun run;
    run.arguments = {c.command};
    run.environment["VOIDSCAN_DRIVE"] = drive.path();
    run.unset = {"COMSPEC"};
    run.launcher = c.launcher;
    run.capture_errors = true;
    const ProgramResult result = run_program(run);
    EXPECT_EQ(result.signal, 0) << c.label;
    if (c.exit_code == 7) {
      EXPECT_NE(result.errors.find("voidscan: Out of memory (7)"), std::string::npos)
          << c.label << "\n"
          << result.errors;
    }
    EXPECT_EQ(result.exit_code, c.exit_code) << c.label << "\n" << result.output;
    EXPECT_NE(result.output.find(c.shown), std::string::npos) << c.label << "\n" << result.output;
    EXPECT_EQ(drive.exists("only"), c.exit_code != 0 || std::string(c.command) == "/T") << c.label;
    if (c.exit_code == 0) {
      EXPECT_EQ(reported(drive), std::vector<std::string>{"C:\\ONLY"}) << c.label;
    }
  }
}

}  // namespace
}  // namespace voidscan::testing
