// Whole-program runs of the removal journal and of voidscan-paths --restore
// and --json: a Delete run taken back exactly, a journal that cannot be
// written, and journal lines that would lead anywhere but into the drive.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/directory_attributes.h"
#include "system/directory_record.h"
#include "testsupport/run_helpers.h"
#include "testsupport/tmpfs_mount.h"

namespace voidscan::testing {
namespace {

// The output of a shell command.
std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[65536];
    size_t got;
    while ((got = ::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    ::pclose(pipe);
  }
  return out;
}

bool have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

ProgramResult run_with_journal(const TempDrive& drive, const std::string& tail,
                               const std::string& journal,
                               std::optional<std::string> input = std::nullopt,
                               const std::vector<std::string>& launcher = {}) {
  ProgramRun run;
  run.launcher = launcher;
  run.arguments = {tail};
  run.environment["VOIDSCAN_DRIVE"] = drive.path();
  run.environment["VOIDSCAN_JOURNAL"] = journal;
  run.unset = {"COMSPEC"};
  run.input = std::move(input);
  run.capture_errors = true;
  return run_program(run);
}

ProgramResult run_paths(const TempDrive& drive, const std::vector<std::string>& arguments,
                        const std::vector<std::string>& launcher = {}) {
  ProgramRun run;
  run.program = VOIDSCAN_PATHS_EXE;
  run.arguments = arguments;
  run.environment["VOIDSCAN_DRIVE"] = drive.path();
  run.unset = {"COMSPEC"};
  run.launcher = launcher;
  run.capture_errors = true;
  return run_program(run);
}

// Every extended attribute of `path`, not following a link.
std::map<std::string, std::string> attributes_of(const std::string& path) {
  std::map<std::string, std::string> out;
  char names[65536];
  const ssize_t length = ::llistxattr(path.c_str(), names, sizeof names);
  for (ssize_t i = 0; i < length; i += static_cast<ssize_t>(std::strlen(names + i)) + 1) {
    char value[65536];
    const ssize_t got = ::lgetxattr(path.c_str(), names + i, value, sizeof value);
    out[names + i] = got < 0 ? "(unreadable)" : std::string(value, static_cast<size_t>(got));
  }
  return out;
}

// What a restore must give back of the drive: find's own view of every
// entry below the root (path, mode, owner, group, mtime), and per entry its
// atime in nanoseconds and its extended attributes. Looked at with stat and
// the attribute calls alone, which change no time.
std::string tree_state(const TempDrive& drive) {
  std::string state = command_output("cd '" + drive.path() +
                                     "' && find . -mindepth 1 -printf '%p %m %u %g %T@\\n' | sort");
  std::istringstream lines(
      command_output("cd '" + drive.path() + "' && find . -mindepth 1 -printf '%p\\n' | sort"));
  for (std::string line; std::getline(lines, line);) {
    const std::string path = drive.path() + "/" + line.substr(2);
    struct stat st {};
    ::lstat(path.c_str(), &st);
    state += line + " atime " + std::to_string(st.st_atim.tv_sec) + "." +
             std::to_string(st.st_atim.tv_nsec) + "\n";
    for (const auto& [name, value] : attributes_of(path)) {
      state += line + " " + name + "=" + base64_encode(value) + "\n";
    }
  }
  return state;
}

void set_times(const std::string& path, time_t atime, long atime_ns, time_t mtime, long mtime_ns) {
  const timespec times[2] = {{atime, atime_ns}, {mtime, mtime_ns}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The record lines of a journal, parsed.
std::vector<DirectoryRecord> records_of(const std::string& journal) {
  std::ifstream in(journal);
  std::vector<DirectoryRecord> out;
  for (std::string line; std::getline(in, line);) {
    std::string problem;
    std::optional<DirectoryRecord> record = parse_record_line(line, problem);
    EXPECT_TRUE(record.has_value()) << problem << ": " << line;
    if (record) out.push_back(std::move(*record));
  }
  return out;
}

TEST(JournalRunTest, DeleteRunsTakenBackByRestoreLeaveTheTreeAsItWas) {
  if (!have("setfacl")) GTEST_SKIP() << "setfacl (the acl package) is not installed";
  TempDrive drive;
  // A file system that never moves an atime on a read, so that the survey
  // itself leaves the times as they were.
  TmpfsMount mount(drive.path(), "8m", MS_NOATIME);
  SKIP_UNLESS_MOUNTED(mount);
  TempDrive outside;
  const std::string journal = outside.host("journal.jsonl");
  const std::string odd = std::string("caf\xE9 ") + "%41";  // not UTF-8, and a '%'
  drive.make_dirs({"home/.gnupg/private-keys-v1.d", "scratch", "project/src/deep/deeper", "frozen",
                   "acl/plain", "keep", odd + "/inner"});
  drive.write_file("keep/file", "kept");
  drive.write_file("nodelete.sub", "");
  const auto at = [&](const std::string& relative) { return drive.host(relative); };
  ASSERT_EQ(::chown(at("home").c_str(), 1000, 1000), 0);
  ASSERT_EQ(::chown(at("home/.gnupg").c_str(), 1000, 1000), 0);
  ASSERT_EQ(::chown(at("home/.gnupg/private-keys-v1.d").c_str(), 1000, 1000), 0);
  ASSERT_EQ(::chown(at("project/src").c_str(), 0, 100), 0);
  ASSERT_EQ(::chmod(at("home/.gnupg").c_str(), 0700), 0);
  ASSERT_EQ(::chmod(at("home/.gnupg/private-keys-v1.d").c_str(), 0700), 0);
  ASSERT_EQ(::chmod(at("scratch").c_str(), 01777), 0);
  ASSERT_EQ(::chmod(at("project/src").c_str(), 02775), 0);
  ASSERT_EQ(::chmod(at("project/src/deep").c_str(), 04710), 0);
  // A default ACL after "plain" was made: "inner" takes it, "plain" has none.
  ASSERT_EQ(std::system(("setfacl -m u:65534:rx,g:100:rwx -d -m u:65534:rwx '" + at("acl") +
                         "' && mkdir '" + at("acl/inner") + "'")
                            .c_str()),
            0);
  const std::string binary("\0\xFF\x01value", 8);
  ASSERT_EQ(::setxattr(at("scratch").c_str(), "user.origin", binary.data(), binary.size(), 0), 0);
  ASSERT_EQ(::setxattr(at("acl/inner").c_str(), "user.empty", "", 0, 0), 0);
  ASSERT_EQ(::setxattr(at("project/src/deep/deeper").c_str(), "user.a", "1", 1, 0), 0);
  ASSERT_EQ(::setxattr(at(odd + "/inner").c_str(), "user.b", "2", 1, 0), 0);
  ASSERT_EQ(::chmod(at("frozen").c_str(), 0555), 0);
  // Odd times, set last and deepest first: making an entry moves its
  // directory's times.
  set_times(at(odd + "/inner"), 1, 1, 2, 999999999);
  set_times(at(odd), 4102444800, 5, 946684799, 123456789);
  set_times(at("acl/inner"), 1234567890, 0, 1234567890, 0);
  set_times(at("acl/plain"), 1000000000, 7, 1000000001, 8);
  set_times(at("acl"), 1500000000, 500, 1500000001, 501);
  set_times(at("frozen"), 981173106, 123456789, 981173106, 987654321);
  set_times(at("project/src/deep/deeper"), 10, 10, 20, 20);
  set_times(at("project/src/deep"), 30, 30, 40, 40);
  set_times(at("project/src"), 50, 50, 60, 60);
  set_times(at("project"), 70, 70, 80, 80);
  set_times(at("scratch"), 1600000000, 1, 1600000000, 2);
  set_times(at("home/.gnupg/private-keys-v1.d"), 1700000000, 3, 1700000000, 4);
  set_times(at("home/.gnupg"), 1700000001, 3, 1700000001, 4);
  set_times(at("home"), 1700000002, 3, 1700000002, 4);
  const std::string before = tree_state(drive);

  // Each run removes what is empty when it looks; the runs go on until only
  // what holds a file is left, all into the one journal.
  for (int run = 0; run < 8 && drive.directories() != std::vector<std::string>{"keep"}; ++run) {
    const ProgramResult result = run_with_journal(drive, "/D", journal);
    ASSERT_EQ(result.exit_code, 0) << result.output << result.errors;
  }
  ASSERT_EQ(drive.directories(), std::vector<std::string>{"keep"});
  struct stat journal_stat {};
  ASSERT_EQ(::lstat(journal.c_str(), &journal_stat), 0);
  EXPECT_EQ(journal_stat.st_mode & 07777, 0600u);
  const std::vector<DirectoryRecord> records = records_of(journal);
  ASSERT_EQ(records.size(), 14u);
  for (const DirectoryRecord& record : records) {
    EXPECT_TRUE(record.removed_ns.has_value());
    EXPECT_TRUE(record.attributes.has_value());
    EXPECT_EQ(record.drive_root, real_root(drive));
    EXPECT_EQ(record.dos_path.rfind("C:\\", 0), 0u) << record.dos_path;
  }

  const ProgramResult dry = run_paths(drive, {"--restore", journal, "--dry-run"});
  EXPECT_EQ(dry.exit_code, 0) << dry.errors;
  EXPECT_NE(dry.output.find("would restore project/src/deep/deeper: mode 0755"), std::string::npos)
      << dry.output;
  EXPECT_EQ(drive.directories(), std::vector<std::string>{"keep"}) << "a dry run made something";

  const ProgramResult restored = run_paths(drive, {"--restore", journal});
  EXPECT_EQ(restored.exit_code, 0) << restored.output << restored.errors;
  EXPECT_EQ(tree_state(drive), before);

  // Everything is there now: a second restore leaves it as it is.
  const ProgramResult again = run_paths(drive, {"--restore", journal});
  EXPECT_EQ(again.exit_code, 0) << again.errors;
  EXPECT_NE(again.output.find("already there, left untouched: scratch"), std::string::npos)
      << again.output;
  EXPECT_EQ(tree_state(drive), before);
}

TEST(JournalRunTest, UnwritableJournalStopsDeleteModeBeforeTheNextRemoval) {
  struct Case {
    const char* name;
    int exit_code;
    size_t removed_at_most;
  };
  TempDrive place;
  place.make_dirs({"full", "target"});
  TmpfsMount full(place.host("full"), "16k");
  SKIP_UNLESS_MOUNTED(full);
  // Fill the small file system to its last block.
  std::system(("dd if=/dev/zero of='" + place.host("full/filler") + "' bs=4k 2>/dev/null").c_str());
  place.write_file("target/kept", "not a journal");
  ASSERT_EQ(::symlink(place.host("target/kept").c_str(), place.host("link").c_str()), 0);
  const std::map<std::string, Case> cases = {
      {"/dev/full", {"/dev/full", 61, 1}},  // each write fails: disk full
      {"full tmpfs", {"", 61, 1}},          // the same on a full file system
      {"symbolic link", {"", 0, 0}},        // never opened through a link
      {"directory", {"", 0, 0}},            // no file to append to
  };
  for (const auto& [label, c] : cases) {
    TempDrive drive;
    drive.make_dirs({"d1", "d2", "d3", "d4", "d5"});
    drive.write_file("nodelete.sub", "");
    std::string journal = c.name;
    if (label == "full tmpfs") journal = place.host("full/journal");
    if (label == "symbolic link") journal = place.host("link");
    if (label == "directory") journal = place.host("target");
    const ProgramResult result = run_with_journal(drive, "/D", journal);
    if (c.exit_code != 0) {
      EXPECT_EQ(result.exit_code, c.exit_code) << label << result.output;
    } else {
      EXPECT_NE(result.exit_code, 0) << label << result.output;
    }
    const size_t removed = 5 - drive.directories().size();
    EXPECT_LE(removed, c.removed_at_most) << label << result.output;
    EXPECT_EQ(result.output.find("Finished!"), std::string::npos) << label;
    EXPECT_EQ(place.read_file("target/kept"), "not a journal") << label;
  }
}

TEST(JournalRunTest, InteractiveRemovalsAreRecordedAndNothingElse) {
  TempDrive drive;
  TempDrive outside;
  drive.make_dirs({"no", "yes"});
  const std::string journal = outside.host("j");
  const ProgramResult result = run_with_journal(drive, "/I", journal, std::string("N\rY\rx"));
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(drive.directories(), std::vector<std::string>{"no"});
  const std::vector<DirectoryRecord> records = records_of(journal);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].dos_path, "C:\\YES");
  EXPECT_EQ(records[0].path, "yes");

  // Unset, a run writes no journal anywhere.
  TempDrive quiet;
  quiet.make_dirs({"a"});
  ProgramRun run;
  run.arguments = {"/I"};
  run.environment["VOIDSCAN_DRIVE"] = quiet.path();
  run.unset = {"COMSPEC", "VOIDSCAN_JOURNAL"};
  run.input = std::string("Y\rx");
  run.cwd = outside.path();
  EXPECT_EQ(run_program(run).exit_code, 0);
  EXPECT_EQ(outside.root_entries(), std::vector<std::string>{"j"});
  EXPECT_EQ(quiet.root_entries().size(), 0u);
}

// A record line for `path` as a journal holds it.
// A record line for `path` of the drive whose root is `root`, as a journal
// holds it.
std::string line_for(const std::string& root, const std::string& path, mode_t mode = 0755) {
  DirectoryRecord record;
  record.dos_path = "C:\\X";
  record.path = path;
  DirectoryAttributes attributes;
  attributes.mode = mode;
  attributes.atime_ns = 1000000000;
  attributes.mtime_ns = 2000000000;
  record.attributes = attributes;
  record.removed_ns = 3;
  record.run_started_ns = 1;
  record.drive_root = root;
  return record_line(record);
}

TEST(JournalRunTest, HostileRecordsAreRefusedWithTheirLineAndNothingIsMadeOutside) {
  TempDrive drive;
  TempDrive outside;
  drive.make_dirs({"real", "mnt"});
  const std::string root = real_root(drive);
  ASSERT_EQ(::symlink(outside.path().c_str(), drive.host("lnk").c_str()), 0);
  TmpfsMount mount(drive.host("mnt"), "64k");
  SKIP_UNLESS_MOUNTED(mount);
  const std::string huge = "{\"format\":\"voidscan-directory/1\",\"x\":\"" +
                           std::string(10 * 1024 * 1024, 'a') + "\"}\n";
  const std::vector<std::pair<std::string, std::string>> lines = {
      {line_for(root, outside.path() + "/abs"), "absolute path"},
      {line_for(root, "../up"), "\"..\""},
      {line_for(root, "real/../../up2"), "\"..\""},
      {line_for(root, "lnk/through"), "symbolic link"},
      {line_for(root, "mnt/inside"), "another mount"},
      {line_for(root, "gone/child"), "missing and not recorded"},
      {line_for("/elsewhere", "other"), "recorded on the drive /elsewhere, not this drive"},
      {huge, "longer than"},
      {"hello, world\n", "not JSON"},
      {"{\"format\":\"something else\"}\n", "not a VOIDSCAN directory record"},
      {"{\"format\":\"voidscan-directory/1\",\"dos_path\":\"C:\\\\X\",\"path\":\"m\","
       "\"mode\":\"9999\",\"uid\":0,\"gid\":0,\"atime_ns\":0,\"mtime_ns\":0,\"xattrs\":{},"
       "\"run\":{\"started_ns\":0,\"drive_root\":\"/\"}}\n",
       "four octal digits"},
      {line_for(root, "real/ok", 0710), ""},
  };
  std::string journal_text;
  for (const auto& [line, why] : lines) journal_text += line;
  outside.write_file("journal", journal_text);

  std::vector<std::string> launcher;
  const std::string trace = outside.host("trace");
  if (have("strace")) {
    launcher = {"strace", "-f", "-qq", "-e", "trace=mkdir,mkdirat", "-o", trace, "--"};
  }
  const ProgramResult result = run_paths(drive, {"--restore", outside.host("journal")}, launcher);
  EXPECT_EQ(result.exit_code, 1) << result.errors;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string tag = "journal:" + std::to_string(i + 1) + ":";
    if (lines[i].second.empty()) {
      EXPECT_EQ(result.errors.find(tag), std::string::npos) << result.errors;
      continue;
    }
    const size_t at = result.errors.find(tag);
    ASSERT_NE(at, std::string::npos) << tag << "\n" << result.errors;
    const std::string message = result.errors.substr(at, result.errors.find('\n', at) - at);
    EXPECT_NE(message.find(lines[i].second), std::string::npos) << message;
  }
  EXPECT_EQ(drive.directories(), (std::vector<std::string>{"mnt", "real", "real/ok"}));
  struct stat st {};
  ASSERT_EQ(::stat(drive.host("real/ok").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0710u);
  const std::vector<std::string> outside_now = have("strace")
                                                   ? std::vector<std::string>{"journal", "trace"}
                                                   : std::vector<std::string>{"journal"};
  EXPECT_EQ(outside.root_entries(), outside_now);
  if (have("strace")) {
    // The one directory made is the one good record's: nothing was even
    // tried for the others.
    std::istringstream calls(outside.read_file("trace"));
    std::vector<std::string> made;
    for (std::string call; std::getline(calls, call);) {
      if (call.find("mkdir") != std::string::npos) made.push_back(call);
    }
    ASSERT_EQ(made.size(), 1u) << outside.read_file("trace");
    EXPECT_NE(made[0].find("\"ok\""), std::string::npos) << made[0];
  }

  // A file with no record at all is no journal.
  outside.write_file("junk", "hello\n{\"a\":1}\n");
  EXPECT_EQ(run_paths(drive, {"--restore", outside.host("junk")}).exit_code, 2);
  EXPECT_EQ(run_paths(drive, {"--restore", outside.host("none")}).exit_code, 2);
}

TEST(JournalRunTest, RestoreLeavesWhatStandsThereAsItIs) {
  TempDrive drive;
  TempDrive outside;
  const std::string root = real_root(drive);
  drive.make_dirs({"dir"});
  drive.write_file("file", "data");
  ASSERT_EQ(::chmod(drive.host("dir").c_str(), 0750), 0);
  ASSERT_EQ(::setxattr(drive.host("dir").c_str(), "user.mine", "x", 1, 0), 0);
  set_times(drive.host("dir"), 5, 5, 6, 6);
  outside.write_file(
      "journal", line_for(root, "dir", 01777) + line_for(root, "file") + line_for(root, "dir/sub"));
  const ProgramResult result = run_paths(drive, {"--restore", outside.host("journal")});
  // The file where a directory was recorded cannot be restored; the
  // directory is there already and is left as it is, but may still get the
  // subdirectory recorded below it.
  EXPECT_EQ(result.exit_code, 1) << result.errors;
  EXPECT_NE(result.errors.find("journal:2: file: something that is no directory"),
            std::string::npos)
      << result.errors;
  EXPECT_NE(result.output.find("already there, left untouched: dir"), std::string::npos);
  EXPECT_EQ(drive.read_file("file"), "data");
  struct stat st {};
  ASSERT_EQ(::stat(drive.host("dir").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(attributes_of(drive.host("dir")),
            (std::map<std::string, std::string>{{"user.mine", "x"}}));
  EXPECT_TRUE(drive.exists("dir/sub"));
}

TEST(JournalRunTest, RestoreAsAnotherUserSaysWhatItCouldNotSet) {
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  TempDrive drive;
  TempDrive outside;
  ASSERT_EQ(::chown(drive.path().c_str(), 65534, 65534), 0);
  ::chmod(outside.path().c_str(), 0755);
  DirectoryRecord record;
  record.dos_path = "C:\\ROOTS";
  record.path = "roots";
  DirectoryAttributes attributes;
  attributes.mode = 0700;
  attributes.owner = 0;
  attributes.group = 0;
  attributes.mtime_ns = 5000000000;
  attributes.atime_ns = 6000000000;
  attributes.attributes = {{"trusted.secret", "1"}};
  record.attributes = attributes;
  record.drive_root = real_root(drive);
  outside.write_file("journal", record_line(record));
  ::chmod(outside.host("journal").c_str(), 0644);
  const ProgramResult result =
      run_paths(drive, {"--restore", outside.host("journal")},
                {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  EXPECT_EQ(result.exit_code, 1) << result.errors;
  EXPECT_NE(result.errors.find("owner 0 and group 0"), std::string::npos) << result.errors;
  EXPECT_NE(result.errors.find("trusted.secret"), std::string::npos) << result.errors;
  struct stat st {};
  ASSERT_EQ(::stat(drive.host("roots").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_mtim.tv_sec, 5);
}

TEST(JournalRunTest, AnotherUsersDeleteRunIsRecordedAndRestoredByRoot) {
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  TempDrive drive;
  TempDrive outside;
  drive.make_dirs({"locked"});
  drive.write_file("nodelete.sub", "");
  ASSERT_EQ(::setxattr(drive.host("locked").c_str(), "user.kept", "v", 1, 0), 0);
  set_times(drive.host("locked"), 11, 12, 13, 14);
  for (const std::string& path :
       {drive.path(), drive.host("locked"), drive.host("nodelete.sub"), outside.path()}) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << path;
  }
  // Readable, so the survey finds it empty, but neither writable nor
  // searchable by its owner.
  ASSERT_EQ(::chmod(drive.host("locked").c_str(), 0444), 0);
  const std::string journal = outside.host("journal");
  const ProgramResult result =
      run_with_journal(drive, "/D", journal, std::nullopt,
                       {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_FALSE(drive.exists("locked"));
  const std::vector<DirectoryRecord> records = records_of(journal);
  ASSERT_EQ(records.size(), 1u);
  ASSERT_TRUE(records[0].attributes.has_value());
  EXPECT_EQ(records[0].attributes->mode, 0444u);
  EXPECT_EQ(records[0].attributes->owner, 65534u);
  EXPECT_EQ(records[0].attributes->mtime_ns, 13000000014);
  EXPECT_TRUE(records[0].attributes->unreadable.empty());
  ASSERT_EQ(records[0].attributes->attributes.size(), 1u);
  EXPECT_EQ(records[0].attributes->attributes[0].value, "v");

  const ProgramResult restored = run_paths(drive, {"--restore", journal});
  EXPECT_EQ(restored.exit_code, 0) << restored.errors;
  EXPECT_EQ(attributes_of(drive.host("locked")),
            (std::map<std::string, std::string>{{"user.kept", "v"}}));
  struct stat st {};
  ASSERT_EQ(::lstat(drive.host("locked").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_mtim.tv_sec, 13);
  EXPECT_EQ(st.st_mtim.tv_nsec, 14);
}

TEST(JournalRunTest, JsonPlanGivesEachLineItsVerdictAndServesAsAJournal) {
  TempDrive drive;
  TmpfsMount mount(drive.path(), "1m", MS_NOATIME);
  SKIP_UNLESS_MOUNTED(mount);
  drive.make_dirs({"empty", "kept", "filled", "gone"});
  drive.write_file("nodelete.sub", "C:\\KEPT\r\n");
  ASSERT_EQ(::chmod(drive.host("empty").c_str(), 0711), 0);
  ASSERT_EQ(::setxattr(drive.host("empty").c_str(), "user.plan", "p", 1, 0), 0);
  set_times(drive.host("empty"), 100, 1, 200, 2);
  ASSERT_EQ(run_voidscan(drive, "/T").exit_code, 0);
  drive.write_file("filled/now", "x");
  ASSERT_EQ(::rmdir(drive.host("gone").c_str()), 0);
  const ProgramResult plan = run_paths(drive, {"--json"});
  EXPECT_EQ(plan.exit_code, 1) << plan.errors;  // one line no longer resolves
  std::map<std::string, nlohmann::json> by_dos;
  std::istringstream lines(plan.output);
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json record = nlohmann::json::parse(line);
    by_dos[record.at("dos_path").get<std::string>()] = record;
  }
  ASSERT_EQ(by_dos.size(), 4u) << plan.output;
  EXPECT_EQ(by_dos["C:\\EMPTY"]["verdict"], "empty");
  EXPECT_EQ(by_dos["C:\\EMPTY"]["mode"], "0711");
  EXPECT_EQ(by_dos["C:\\EMPTY"]["mtime_ns"], 200000000002);
  EXPECT_EQ(by_dos["C:\\EMPTY"]["xattrs"]["user.plan"], "cA==");
  EXPECT_EQ(by_dos["C:\\KEPT"]["verdict"], "protected");
  EXPECT_EQ(by_dos["C:\\FILLED"]["verdict"], "would be refused");
  EXPECT_EQ(by_dos["C:\\GONE"]["verdict"], "no longer resolves");
  EXPECT_FALSE(by_dos["C:\\GONE"].contains("path"));

  TempDrive outside;
  outside.write_file("plan", plan.output);
  const std::string before = tree_state(drive);
  ASSERT_EQ(run_voidscan(drive, "/D").exit_code, 0);
  ASSERT_FALSE(drive.exists("empty"));
  const ProgramResult restored = run_paths(drive, {"--restore", outside.host("plan")});
  EXPECT_EQ(restored.exit_code, 0) << restored.errors;
  EXPECT_EQ(tree_state(drive), before);
}

}  // namespace
}  // namespace voidscan::testing

namespace voidscan::testing {
namespace {

// A journal the user keeps in the drive's root is theirs: one named like a
// work file in any letter case would be taken, or deleted, as the run's own
// work file, one named like the report written over by Test mode, one named
// like the protection list read as one, so the run refuses them before
// anything; any other name there is a journal like any other, and the run's
// own files never touch it.
TEST(JournalRunTest, AJournalInTheDrivesRootIsNeverTakenForAWorkFile) {
  struct Case {
    const char* name;  // below the drive's root
    const char* tail;
    int exit_code;
  };
  const Case cases[] = {
      {"WORK.TMP", "/D", 75},  {"work.tmp", "/D", 75},     {"Work.Tmp", "/T", 75},
      {"work.out", "/D", 75},  {"Work.Sub", "/I", 75},     {"a/../WORK.SUB", "/D", 75},
      {"Empty.Sub", "/T", 75}, {"NODELETE.SUB", "/D", 75}, {"nodelete.sub", "/D", 75},
      {"work.jnl", "/D", 0},   {"WORK.TMP.jnl", "/I", 0},
  };
  const std::string before = "{\"kept\":\"a record of an earlier run\"}\n";
  for (const Case& c : cases) {
    const std::string label = std::string(c.name) + " " + c.tail;
    TempDrive drive;
    drive.make_dirs({"a/b", "c", "d"});
    drive.write_file("nodelete.sub", "");
    const std::string kept_name = components_of(c.name).back();
    drive.write_file(kept_name, before);
    ASSERT_EQ(::chmod(drive.host(kept_name).c_str(), 0600), 0);
    const std::vector<std::string> empty_before = find_empty_dos_paths(drive);
    const ProgramResult result =
        run_with_journal(drive, c.tail, drive.host(c.name), std::string("Y\rxY\rxY\rx"));
    EXPECT_EQ(result.exit_code, c.exit_code) << label << result.output << result.errors;
    ASSERT_TRUE(drive.exists(kept_name)) << label;
    const std::string after = drive.read_file(kept_name);
    EXPECT_EQ(after.substr(0, before.size()), before) << label;
    if (c.exit_code != 0) {
      EXPECT_EQ(after, before) << label;
      EXPECT_EQ(find_empty_dos_paths(drive), empty_before) << label;
      EXPECT_NE(result.errors.find("VOIDSCAN_JOURNAL"), std::string::npos)
          << label << result.errors;
      for (const char* work : {"work.tmp", "work.out", "work.sub"}) {
        if (kept_name != work) {
          EXPECT_FALSE(drive.exists(work)) << label << " " << work;
        }
      }
      continue;
    }
    // Kept and appended to: one record for each removal, which the next
    // run's findings follow from.
    std::istringstream lines(after.substr(before.size()));
    std::vector<std::string> removed;
    for (std::string line; std::getline(lines, line);) {
      removed.push_back(nlohmann::json::parse(line).at("dos_path").get<std::string>());
    }
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, empty_before) << label;
    EXPECT_EQ(find_empty_dos_paths(drive), std::vector<std::string>{"C:\\A"}) << label;
  }
}

}  // namespace
}  // namespace voidscan::testing

namespace voidscan::testing {
namespace {

// On a file system that moves a directory's access time when it is read (the
// default, relatime), the run's own reading of the tree must not be what the
// journal records as the directory's access time, or a restore gives back the
// time of the run instead. Tried as root and as the owner of the tree, with
// an access time older than the modification time and than a day (relatime
// moves both).
TEST(JournalRunTest, TheJournalKeepsTheAccessTimesTheRunFoundNotItsOwnReads) {
  const std::vector<std::string> as_owner = {"setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups"};
  for (const bool as_root : {true, false}) {
    if (!as_root && ::access("/usr/bin/setpriv", X_OK) != 0) continue;
    const std::string label = as_root ? "root" : "owner 65534";
    TempDrive drive;
    TmpfsMount mount(drive.path(), "1m");  // relatime, as mounted by default
    SKIP_UNLESS_MOUNTED(mount);
    TempDrive outside;
    drive.make_dirs({"top/a", "top/b/c"});
    drive.write_file("nodelete.sub", "");
    const std::vector<std::string> dirs = {"top", "top/a", "top/b", "top/b/c"};
    for (const std::string& path : {drive.path(), drive.host("nodelete.sub"), outside.path()}) {
      if (!as_root) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << path;
      }
    }
    for (const std::string& dir : dirs) {
      if (!as_root) {
        ASSERT_EQ(::chown(drive.host(dir).c_str(), 65534, 65534), 0) << dir;
      }
      set_times(drive.host(dir), 1577836800, 250000000, 1609459200, 500000000);
    }
    const std::string journal = outside.host("journal");
    for (int run = 0; run < 3; ++run) {
      const ProgramResult result = run_with_journal(
          drive, "/D", journal, std::nullopt, as_root ? std::vector<std::string>{} : as_owner);
      ASSERT_EQ(result.exit_code, 0) << label << result.output;
    }
    ASSERT_FALSE(drive.exists("top")) << label;
    const std::vector<DirectoryRecord> records = records_of(journal);
    ASSERT_EQ(records.size(), dirs.size()) << label;
    for (const DirectoryRecord& record : records) {
      ASSERT_TRUE(record.attributes.has_value()) << label << record.dos_path;
      EXPECT_EQ(record.attributes->atime_ns, 1577836800250000000)
          << label << " " << record.dos_path;
    }
    const ProgramResult restored = run_paths(drive, {"--restore", journal});
    EXPECT_EQ(restored.exit_code, 0) << label << restored.output << restored.errors;
    for (const std::string& dir : dirs) {
      struct stat st {};
      ASSERT_EQ(::lstat(drive.host(dir).c_str(), &st), 0) << label << dir;
      EXPECT_EQ(st.st_atim.tv_sec, 1577836800) << label << " " << dir;
      EXPECT_EQ(st.st_atim.tv_nsec, 250000000) << label << " " << dir;
    }
  }
}

}  // namespace
}  // namespace voidscan::testing

namespace voidscan::testing {
namespace {

// The journal is one more descriptor: with few descriptors allowed, it is
// opened as the tree's own are, making room among those the run keeps only
// to save time, so that a run that succeeds without a journal succeeds with
// one, and records every removal.
TEST(JournalRunTest, FewDescriptorsEndARunWithAJournalNoSoonerThanOneWithout) {
  if (::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit is not installed";
  for (const int allowed : {16, 18, 20, 22}) {
    const std::string label = "nofile " + std::to_string(allowed);
    const std::vector<std::string> limited = {"prlimit", "--nofile=" + std::to_string(allowed),
                                              "--"};
    ProgramResult results[2];
    std::vector<std::string> left[2];
    TempDrive outside;
    for (const bool journaled : {false, true}) {
      TempDrive drive;
      drive.make_dirs({"a/b/c/d/e/f/g/h/i/j", "k", "l/m"});
      drive.write_file("nodelete.sub", "");
      ProgramRun run;
      run.launcher = limited;
      run.arguments = {"/D"};
      run.environment["VOIDSCAN_DRIVE"] = drive.path();
      if (journaled) run.environment["VOIDSCAN_JOURNAL"] = outside.host("journal");
      run.unset = {"COMSPEC"};
      if (!journaled) run.unset.push_back("VOIDSCAN_JOURNAL");
      run.capture_errors = true;
      results[journaled] = run_program(run);
      left[journaled] = drive.directories();
    }
    EXPECT_EQ(results[1].exit_code, results[0].exit_code) << label << results[1].errors;
    EXPECT_EQ(left[1], left[0]) << label;
    EXPECT_EQ(records_of(outside.host("journal")).size(), 13 - left[1].size()) << label;
  }
}

}  // namespace
}  // namespace voidscan::testing
