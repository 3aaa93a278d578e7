#include "paths/report_paths.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dos/dos_names.h"
#include "dos/upper_case.h"
#include "testsupport/temp_drive.h"

namespace voidscan {
namespace {

class CapturedOutput : public PathsOutput {
 public:
  void path(std::string_view bytes) override { paths += bytes; }
  void message(std::string_view line) override { messages += line; }
  std::string paths;
  std::string messages;
};

struct Outcome {
  int status;
  std::string paths;
  std::string messages;
};

// The lines resolved by a run of their own on `drive`.
Outcome resolve_lines(const TempDrive& drive, const std::vector<std::string>& lines,
                      PathsFilter filter = PathsFilter::All, bool null_terminated = false) {
  LinuxFileSystem files;
  RunState state(files);
  drive.install(state.dos.drive);
  PathsRequest request;
  request.filter = filter;
  request.null_terminated = null_terminated;
  request.source = "in";
  CapturedOutput out;
  const int status = resolve_report(state, lines, request, out);
  return {status, out.paths, out.messages};
}

TEST(ReportPathsTest, ParsesFindingLinesAndPlainPathsFromTheRoot) {
  struct Case {
    const char* line;
    std::vector<std::string> components;  // empty with `problem`: refused
    const char* directory;
    const char* problem;  // a word the refusal must hold; nullptr: accepted
  } cases[] = {
      {"C:\\GAMES\\SAVE is Empty!", {"GAMES", "SAVE"}, "C:\\GAMES\\SAVE", nullptr},
      {"c:\\games\\save", {"GAMES", "SAVE"}, "C:\\GAMES\\SAVE", nullptr},  // upper-cased
      {"\\games\\save\\", {"GAMES", "SAVE"}, "C:\\GAMES\\SAVE", nullptr},  // one trailing "\"
      {"C:\\X IS EMPTY! is Empty!", {"X IS EMPTY!"}, "C:\\X IS EMPTY!", nullptr},
      {"C:\\ A B \\C", {" A B ", "C"}, "C:\\ A B \\C", nullptr},  // blanks are bytes of names
      {"C:\\A*B\\?", {"A*B", "?"}, "C:\\A*B\\?", nullptr},        // and so are wildcards
      {"C:\\A:B", {"A:B"}, "C:\\A:B", nullptr},
      {"C:\\", {}, "C:", nullptr},
      {"\\", {}, "C:", nullptr},
      {"D:\\GAMES is Empty!", {}, nullptr, "another drive"},
      {"GAMES\\SAVE", {}, nullptr, "drive's root"},
      {"C:GAMES", {}, nullptr, "drive's root"},
      {"/srv/games", {}, nullptr, "host path"},
      {"C:\\A\\\\B", {}, nullptr, "empty component"},
      {"C:\\A\\\\", {}, nullptr, "empty component"},  // a second trailing "\"
      {"C:\\\\", {}, nullptr, "empty component"},     // and so after the root's own
      {"C:\\A\\..\\B", {}, nullptr, "\"..\""},
      {"\\.\\B", {}, nullptr, "\".\""},
      {"C:\\A\\.", {}, nullptr, "\".\""},  // the last component too, which no pattern is here
      {"C:\\A\\..\\", {}, nullptr, "\"..\""},
      {"C:\\*\\Q?\\", {"*", "Q?"}, "C:\\*\\Q?", nullptr},
      {"C:\\A/B", {}, nullptr, "\"/\""},
      {"C:\\A\tB", {}, nullptr, "\\x09"},
      {"C:\\A\x7F", {}, nullptr, "\\x7F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string problem;
    const std::optional<ReportLine> line = parse_report_line(c.line, problem);
    if (c.problem != nullptr) {
      EXPECT_FALSE(line);
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
      continue;
    }
    ASSERT_TRUE(line) << problem;
    EXPECT_EQ(line->components, c.components);
    EXPECT_EQ(line->directory, c.directory);
  }
}

TEST(ReportPathsTest, LinesEndAtCrLfCrAndLfAlike) {
  // The framing's lines (CR ends them), each cut again at an LF.
  EXPECT_EQ(report_lines({"A\nB", "", "C\n"}), (std::vector<std::string>{"A", "B", "", "C", ""}));
}

TEST(ReportPathsTest, ResolvesByTheSurveysRulesAndReportsTheRestByLineNumber) {
  TempDrive drive;
  for (const char* dir : {"Abc", "abc/only", "ABD", "abd", "a*b", "axb", "a b/x", "new\nline",
                          "back\\slash", "Café", "file/x"}) {
    drive.mkdir(dir);
  }
  drive.write("plain.txt");
  const std::string root = drive.root();
  struct Case {
    std::string line;
    std::string path;     // printed; empty when the line is reported instead
    std::string message;  // what the report says
    int status;
  } cases[] = {
      {"C:\\ABC is Empty!", root + "/Abc", "", 0},  // no byte-equal name: first in byte order
      {"\\abd", root + "/ABD", "", 0},              // the survey's upper case is byte-equal
      {"C:\\A*B", root + "/a*b", "", 0},            // "*" is a byte, never a wildcard
      {"C:\\A?B", "", "no such directory", 1},
      {"C:\\A B\\X\\", root + "/a b/x", "", 0},
      {"C:\\" + upper_case(dos_name("new\nline")), "$'" + root + "/new\\nline'", "line break", 0},
      {"C:\\" + upper_case(dos_name("back\\slash")), root + "/back\\slash", "", 0},
      {"C:\\CAFé", root + "/Café", "", 0},
      {"C:\\", root, "", 0},
      {"C:\\ABC\\ONLY", "", "\"abc\", which differs only in case", 1},
      {"C:\\GONE is Empty!", "", "in:1: C:\\GONE is Empty!: no longer resolves", 1},
      {"C:\\PLAIN.TXT", "", "not a directory", 1},
      {"C:\\PLAIN.TXT\\X", "", "not a directory", 1},
      {"E:\\ABC", "", "in:1: E:\\ABC: another drive", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.line));
    const Outcome got = resolve_lines(drive, {c.line});
    EXPECT_EQ(got.status, c.status) << got.messages;
    EXPECT_EQ(got.paths, c.path.empty() ? "" : c.path + "\n");
    if (c.message.empty())
      EXPECT_EQ(got.messages, "");
    else
      EXPECT_NE(got.messages.find(c.message), std::string::npos) << got.messages;
  }
}

TEST(ReportPathsTest, EveryLineIsTriedAndTheWorstOutcomeIsTheStatus) {
  TempDrive drive;
  drive.mkdir("A");
  drive.mkdir("B");
  const Outcome mixed =
      resolve_lines(drive, {"C:\\A", "", "C:\\GONE", "C:\\B"}, PathsFilter::All, true);
  EXPECT_EQ(mixed.status, kPathsSomeUnresolved);
  EXPECT_EQ(mixed.paths, drive.root() + "/A" + '\0' + drive.root() + "/B" + '\0');
  EXPECT_NE(mixed.messages.find("in:3:"), std::string::npos) << mixed.messages;

  const Outcome bad = resolve_lines(drive, {"C:\\GONE", "A", "C:\\A"});
  EXPECT_EQ(bad.status, kPathsBadInput);
  EXPECT_EQ(bad.paths, drive.root() + "/A\n");
  EXPECT_NE(bad.messages.find("in:1:"), std::string::npos);
  EXPECT_NE(bad.messages.find("in:2: A: not a DOS path"), std::string::npos) << bad.messages;

  EXPECT_EQ(resolve_lines(drive, {}).status, kPathsAllResolved);
}

TEST(ReportPathsTest, QuotedPathsReadBackAsTheirBytesInTheShell) {
  if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash to read the quoting back";
  for (const std::string& path :
       {std::string("/d/new\nline"), std::string("/d/it's"), std::string("/d/back\\slash"),
        std::string("/d/\x01\x1F\x7F"
                    "ab\t\r"),
        std::string("/d/$'x'"), std::string("/d/Caf\xC3\xA9")}) {
    SCOPED_TRACE(printable(path));
    const std::string quoted = shell_quoted(path);
    EXPECT_EQ(quoted.find('\n'), std::string::npos);
    // The quoted text goes to bash through a file, so no other quoting is
    // involved.
    char script[] = "/tmp/voidscan-quote-XXXXXX";
    const int fd = ::mkstemp(script);
    ASSERT_GE(fd, 0);
    const std::string text = "printf %s " + quoted + "\n";
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    FILE* shell = ::popen(("/bin/bash " + std::string(script)).c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string back;
    char buffer[256];
    size_t got;
    while ((got = ::fread(buffer, 1, sizeof buffer, shell)) > 0) back.append(buffer, got);
    ::pclose(shell);
    ::unlink(script);
    EXPECT_EQ(back, path);
  }
}

class DeletePreviewTest : public ::testing::Test {
 protected:
  // Which of `lines` Delete mode would remove, and which it would not, as
  // paths relative to the drive's root.
  std::pair<std::string, std::string> split(const std::vector<std::string>& lines) {
    const Outcome removed = resolve_lines(*drive_, lines, PathsFilter::Unprotected);
    const Outcome kept = resolve_lines(*drive_, lines, PathsFilter::Protected);
    EXPECT_EQ(removed.status, kPathsAllResolved) << removed.messages;
    EXPECT_EQ(kept.status, kPathsAllResolved) << kept.messages;
    return {relative(removed.paths), relative(kept.paths)};
  }
  // Each line's path below the root; the root itself is "(root)".
  std::string relative(const std::string& paths) {
    std::string out;
    size_t start = 0;
    for (size_t end; (end = paths.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string path = paths.substr(start, end - start);
      out += path == drive_->root() ? "(root)" : path.substr(drive_->root().size() + 1);
      out += '\n';
    }
    return out;
  }
  std::unique_ptr<TempDrive> drive_;
};

TEST_F(DeletePreviewTest, KeepsTheEmptyDirectoriesTheProtectionListDoesNotName) {
  drive_ = std::make_unique<TempDrive>("here");
  for (const char* dir : {"Games/Save", "Games/Old", "Keep Me", "rel", "trail", "hidden", "sys",
                          "sub/inner", "a*b"}) {
    drive_->mkdir(dir);
  }
  drive_->write("hidden/.profile");
  drive_->fifo("sys/pipe");
  drive_->write("nodelete.sub",
                "c:\\games\\save\\\r\n"  // letter case and one trailing "\" do not matter
                "C:\\KEEP ME\r\n"
                "REL\r\n"            // no drive: protects nothing
                "C:\\TRAIL \r\n"     // a trailing blank is a byte of the name
                "C:\\A*B\\\\\r\n");  // nor is a second trailing "\" dropped
  const auto [removed, kept] = split(
      {"C:\\GAMES\\SAVE is Empty!", "C:\\GAMES\\OLD is Empty!", "C:\\KEEP ME is Empty!",
       "C:\\REL is Empty!", "C:\\TRAIL is Empty!", "C:\\HIDDEN is Empty!", "C:\\SYS is Empty!",
       "C:\\SUB is Empty!", "C:\\A*B is Empty!", "C:\\HERE is Empty!", "C:\\"});
  EXPECT_EQ(removed, "Games/Old\nrel\ntrail\na*b\n");
  // Protected, holding something (a hidden file, a FIFO, a directory), the
  // drive's current directory and its root.
  EXPECT_EQ(kept, "Games/Save\nKeep Me\nhidden\nsys\nsub\nhere\n(root)\n");
}

TEST_F(DeletePreviewTest, AProtectionListWithLfLineEndsProtectsWhatItNames) {
  drive_ = std::make_unique<TempDrive>();
  drive_->mkdir("A");
  drive_->mkdir("B");
  drive_->mkdir("C");
  drive_->write("nodelete.sub", "C:\\A\nC:\\B\r");
  const std::vector<std::string> lines = {"C:\\A", "C:\\B", "C:\\C"};
  const Outcome removed = resolve_lines(*drive_, lines, PathsFilter::Unprotected);
  EXPECT_EQ(removed.status, kPathsAllResolved);
  EXPECT_EQ(removed.paths, drive_->root() + "/C\n");
  EXPECT_EQ(removed.messages, "");
  const Outcome kept = resolve_lines(*drive_, lines, PathsFilter::Protected);
  EXPECT_EQ(kept.paths, drive_->root() + "/A\n" + drive_->root() + "/B\n");
}

TEST_F(DeletePreviewTest, WithoutAProtectionListStopsWhereDeleteModeWould) {
  drive_ = std::make_unique<TempDrive>();
  drive_->mkdir("full/x");
  drive_->mkdir("empty");
  drive_->mkdir("later");
  // The root and "full" hold something: Delete mode reads no list for them.
  const Outcome kept = resolve_lines(*drive_, {"C:\\", "C:\\FULL", "C:\\EMPTY", "C:\\LATER"},
                                     PathsFilter::Protected);
  EXPECT_EQ(kept.status, kPathsBadInput);
  EXPECT_EQ(kept.paths,
            drive_->root() + "\n" + drive_->root() + "/full\n");  // nothing after the stop
  EXPECT_NE(kept.messages.find("in:3: C:\\EMPTY: C:\\NODELETE.SUB: File not found"),
            std::string::npos)
      << kept.messages;
  EXPECT_FALSE(drive_->exists("nodelete.sub"));
}

TEST_F(DeletePreviewTest, APathDeleteModeRemovedAtStandsForNothingMoreInThatRun) {
  drive_ = std::make_unique<TempDrive>();
  for (const char* dir : {"Abc", "aBc", "abc", "Xy", "xy/full", "one", "D/x", "d/x"}) {
    drive_->mkdir(dir);
  }
  drive_->write("d/x/file");
  drive_->write("nodelete.sub", "");
  // The survey reports C:\ABC three times, each for Abc, C:\XY twice for Xy
  // and C:\D\X twice for D/x (the second time through D, for d/x). Delete
  // mode removes Abc, Xy, one and D/x at their first lines; the later ones
  // would stand for aBc, xy or what is left, and are passed over: in
  // neither list. The next run finds aBc and then abc.
  const std::vector<std::string> report = {"C:\\ABC is Empty!",
                                           "C:\\ABC is Empty!",
                                           "C:\\ABC is Empty!",
                                           "C:\\XY is Empty!",
                                           "C:\\XY is Empty!",
                                           "C:\\ONE",
                                           "C:\\ONE",
                                           "C:\\D\\X is Empty!",
                                           "C:\\D\\X is Empty!",
                                           "C:\\D"};
  const auto [removed, kept] = split(report);
  EXPECT_EQ(removed, "Abc\nXy\none\nD/x\n");
  EXPECT_EQ(kept, "");
  EXPECT_EQ(relative(resolve_lines(*drive_, report).paths),
            "Abc\nAbc\nAbc\nXy\nXy\none\none\nD/x\nD/x\nD\n");
  for (const char* dir : {"Abc", "aBc", "abc", "Xy", "one", "D/x"})
    EXPECT_TRUE(drive_->exists(dir));
}

}  // namespace
}  // namespace voidscan
