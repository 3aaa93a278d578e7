#include "textfile/text_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "console/console_session.h"
#include "console/termination.h"
#include "platform/dos_drive.h"
#include "platform/drive.h"
#include "platform/host_file_system.h"

namespace voidscan {
namespace {

namespace fs = std::filesystem;

std::string make_temp_dir() {
  std::string templ = (fs::temp_directory_path() / "voidscan-channel-XXXXXX").string();
  EXPECT_NE(::mkdtemp(templ.data()), nullptr);
  return templ;
}

void put_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The error number the call ends the run with; 0 when it returns.
int error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const RunEnd& end) {
    EXPECT_TRUE(end.stopped);
    return end.error;
  }
  return 0;
}

// Drive C: on a fresh temporary directory, every channel free.
class TextChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_temp_dir();
    use_drive();
  }
  void TearDown() override {
    while (error_of([&] { channels_.close_all(); }) != 0) {
    }
    fs::remove_all(root_);
  }
  void use_drive() { dos_.set_drive(*Drive::open(files_, root_)); }
  fs::path at(const std::string& name) const { return fs::path(root_) / name; }

  std::string root_;
  LinuxFileSystem files_;
  DosDrive dos_{files_};
  TextChannels channels_{dos_};
};

// Reads the whole file on channel #1 the way the program does, checking that
// the end test looks ahead without consuming.
std::vector<std::string> read_all(TextChannels& channels, const std::string& name) {
  std::vector<std::string> lines;
  channels.open(name, 1, ChannelMode::Input);
  while (channels.at_end(1) == 0) {
    EXPECT_EQ(channels.at_end(1), 0);
    lines.push_back(channels.read_line(1));
  }
  EXPECT_EQ(channels.at_end(1), -1);
  EXPECT_EQ(error_of([&] { channels.read_line(1); }), err::kInputPastEnd);
  EXPECT_EQ(channels.at_end(1), -1);
  channels.close(1);
  return lines;
}

TEST_F(TextChannelTest, ReadsLinesByTheFramingRules) {
  using Lines = std::vector<std::string>;
  const std::string mark = "\x1a";
  const std::string long_line(511, 'x');  // its CR ends the first block, the LF starts the next
  struct Case {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"A\r\nBB\r\nCCC\r\n", {"A", "BB", "CCC"}},
      {"A\r\nlast", {"A", "last"}},
      {"A\r\nB\r\n\x1a", {"A", "B"}},
      {"A\r\nB" + mark + "C\r\n", {"A", "B"}},
      {"", {}},
      {mark + "A\r\n", {}},
      {"A\nB\r\n", {"A\nB"}},
      {"A\n\rB\r\n", {"A\n\rB"}},
      {"A\rB\r\n", {"A", "B"}},
      {"A\r\r\n", {"A", ""}},
      {std::string("A\0B\r\n", 5), {"AB"}},
      {"A\r\n\r\nB\r\n", {"A", "", "B"}},
      {long_line + "\r\ny\r\n", {long_line, "y"}},
      {std::string(600, 'z') + mark + "after\r\n", {std::string(600, 'z')}},
  };
  for (const Case& c : cases) {
    put_file(at("work.tmp"), c.bytes);
    EXPECT_EQ(read_all(channels_, "\\work.tmp"), c.lines)
        << "bytes: " << ::testing::PrintToString(c.bytes);
  }
}

TEST_F(TextChannelTest, OutputLeavesExactlyTheLinesWritten) {
  put_file(at("work.out"), std::string(2000, 'o') + "\r\n");
  channels_.open("\\work.out", 2, ChannelMode::Output);
  // The old contents go only when the first block is written.
  EXPECT_EQ(file_bytes(at("work.out")).size(), 2002u);
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    const std::string line = "line " + std::to_string(i);
    channels_.write_line(2, line);
    expected += line + "\r\n";
  }
  channels_.write_line(2, "");
  expected += "\r\n";
  channels_.close(2);
  EXPECT_EQ(file_bytes(at("work.out")), expected);

  channels_.open("\\work.out", 2, ChannelMode::Output);
  channels_.close(2);
  EXPECT_EQ(file_bytes(at("work.out")), "");
}

TEST_F(TextChannelTest, AppendWritesFromTheEndOfTheData) {
  const std::string far_mark = std::string("A\r\n\x1a") + std::string(200, 'q');
  struct Case {
    const char* what;
    bool exists;
    std::string old_bytes;
    std::string expected;
  } cases[] = {
      {"missing file is created", false, "", "B\r\n"},
      {"empty file", true, "", "B\r\n"},
      {"old lines kept", true, "A\r\n", "A\r\nB\r\n"},
      {"mark overwritten", true, "A\r\n\x1a", "A\r\nB\r\n"},
      {"bytes behind the mark stay", true, "A\r\n\x1aXYZW", "A\r\nB\r\nZW"},
      {"mark before the last 128 bytes", true, far_mark, far_mark + "B\r\n"},
  };
  for (const Case& c : cases) {
    fs::remove(at("empty.sub"));
    if (c.exists) put_file(at("empty.sub"), c.old_bytes);
    channels_.open("\\empty.sub", 3, ChannelMode::Append);
    channels_.write_line(3, "B");
    channels_.close(3);
    EXPECT_EQ(file_bytes(at("empty.sub")), c.expected) << c.what;
  }
}

TEST_F(TextChannelTest, NamesMatchWithoutRegardToCase) {
  put_file(at("EMPTY.SUB"), "C:\\OLD\r\n");
  EXPECT_EQ(read_all(channels_, "\\empty.sub"), std::vector<std::string>{"C:\\OLD"});
  channels_.open("\\empty.sub", 3, ChannelMode::Append);
  channels_.write_line(3, "C:\\NEW");
  channels_.close(3);
  EXPECT_EQ(file_bytes(at("EMPTY.SUB")), "C:\\OLD\r\nC:\\NEW\r\n");

  // A new file takes the name as the program spells it.
  channels_.open("\\Work.Out", 2, ChannelMode::Output);
  channels_.close(2);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"EMPTY.SUB", "Work.Out"}));
}

// The file read is always the one the name leads to now, also when the same
// name is read again and again (as the survey reads each directory listing).
TEST_F(TextChannelTest, ReadingANameAgainReadsWhatItLeadsToNow) {
  put_file(at("work.sub"), "FIRST\r\n");
  EXPECT_EQ(read_all(channels_, "\\work.sub"), std::vector<std::string>{"FIRST"});
  put_file(at("work.sub"), "SECOND\r\nLINE\r\n");  // rewritten in place
  EXPECT_EQ(read_all(channels_, "\\work.sub"), (std::vector<std::string>{"SECOND", "LINE"}));
  fs::remove(at("work.sub"));
  put_file(at("WORK.SUB"), "THIRD\r\n");  // another file under the name
  EXPECT_EQ(read_all(channels_, "\\work.sub"), std::vector<std::string>{"THIRD"});
  fs::remove(at("WORK.SUB"));
  EXPECT_EQ(error_of([&] { channels_.open("\\work.sub", 2, ChannelMode::Input); }),
            err::kFileNotFound);
}

TEST_F(TextChannelTest, PathFormsReachTheSameFile) {
  fs::create_directory(at("Sub"));
  put_file(at("Sub/data"), "D\r\n");
  const std::vector<std::string> expected{"D"};
  for (const char* name :
       {"\\SUB\\DATA", "/sub/data", "c:\\sub\\.\\data", "C:\\SUB\\..\\Sub\\Data"}) {
    EXPECT_EQ(read_all(channels_, name), expected) << name;
  }

  // Relative names start at the drive's current directory.
  const fs::path saved = fs::current_path();
  fs::current_path(at("Sub"));
  use_drive();
  fs::current_path(saved);
  for (const char* name : {"data", "C:data", ".\\DATA", "..\\sub\\data"}) {
    EXPECT_EQ(read_all(channels_, name), expected) << name;
  }
  EXPECT_EQ(error_of([&] { channels_.open("..\\..\\data", 1, ChannelMode::Input); }),
            err::kBadFileName);

  // "*" and "?" are bytes of the names, never wildcards.
  fs::create_directory(at("a*b"));
  put_file(at("a*b/q?"), "W\r\n");
  fs::create_directory(at("axb"));
  put_file(at("axb/qx"), "X\r\n");
  EXPECT_EQ(read_all(channels_, "\\A*B\\Q?"), std::vector<std::string>{"W"});
}

TEST_F(TextChannelTest, AlreadyOpenRules) {
  put_file(at("work.tmp"), "x\r\n");
  channels_.open("\\work.tmp", 1, ChannelMode::Input);
  // One file may be read on several channels, but not written while open.
  EXPECT_EQ(error_of([&] { channels_.open("\\WORK.TMP", 2, ChannelMode::Input); }), 0);
  EXPECT_EQ(error_of([&] { channels_.open("\\Work.Tmp", 3, ChannelMode::Output); }),
            err::kFileAlreadyOpen);
  EXPECT_EQ(error_of([&] { channels_.open("C:\\X\\..\\work.tmp", 3, ChannelMode::Append); }),
            err::kFileAlreadyOpen);
  EXPECT_EQ(error_of([&] { channels_.open("\\other", 2, ChannelMode::Output); }),
            err::kFileAlreadyOpen);
  channels_.close(2);
  channels_.close(2);  // a free channel: nothing happens
  EXPECT_EQ(error_of([&] { channels_.open("\\other", 2, ChannelMode::Output); }), 0);
  // The refused opens left channel #3 free.
  EXPECT_EQ(error_of([&] { channels_.open("\\third", 3, ChannelMode::Output); }), 0);
}

TEST_F(TextChannelTest, OpenErrors) {
  fs::create_directory(at("SUB"));
  put_file(at("busy"), "");
  channels_.open("\\busy", 5, ChannelMode::Input);
  const std::string longest = "\\" + std::string(126, 'n');  // "C:" + 127 = 129 characters
  struct Case {
    std::string name;
    int channel;
    ChannelMode mode;
    int error;
  } cases[] = {
      {"", 1, ChannelMode::Input, err::kBadFileNameOrNumber},
      {"", 5, ChannelMode::Output, err::kBadFileNameOrNumber},
      {"\\x", 0, ChannelMode::Output, err::kBadFileNameOrNumber},
      {"\\x", 256, ChannelMode::Output, err::kBadFileNameOrNumber},
      {"\\x", -1, ChannelMode::Output, err::kBadFileNameOrNumber},
      {"\\x", 5, ChannelMode::Output, err::kFileAlreadyOpen},
      {"\\missing", 1, ChannelMode::Input, err::kFileNotFound},
      {"\\NODIR\\x", 1, ChannelMode::Input, err::kPathNotFound},
      {"\\NODIR\\x", 1, ChannelMode::Output, err::kPathNotFound},
      {"\\NODIR\\x", 1, ChannelMode::Append, err::kPathNotFound},
      {"\\busy\\x", 1, ChannelMode::Output, err::kPathNotFound},
      {"D:\\x", 1, ChannelMode::Output, err::kPathNotFound},
      {"\\SUB", 1, ChannelMode::Input, err::kPathFileAccessError},
      {"\\SUB", 1, ChannelMode::Output, err::kPathFileAccessError},
      {"\\..\\x", 1, ChannelMode::Output, err::kBadFileName},
      {"\\", 1, ChannelMode::Output, err::kBadFileName},
      {"C:", 1, ChannelMode::Output, err::kBadFileName},
      {"\\SUB\\", 1, ChannelMode::Output, err::kBadFileName},
      {"\\SUB\\..", 1, ChannelMode::Output, err::kBadFileName},
      {"\\SUB\\\\x", 1, ChannelMode::Output, err::kBadFileName},
      {"1:\\x", 1, ChannelMode::Output, err::kBadFileName},
      {"\\a:b", 1, ChannelMode::Output, err::kBadFileName},
      {"\\a\tb", 1, ChannelMode::Output, err::kBadFileName},
      // A channel names one file: "*" and "?" are bytes of its name.
      {"\\*.*", 1, ChannelMode::Input, err::kFileNotFound},
      {"\\a?", 1, ChannelMode::Input, err::kFileNotFound},
      {"\\NO*\\x", 1, ChannelMode::Output, err::kPathNotFound},
      {"\\a+b", 5, ChannelMode::Output, err::kBadFileName},  // the name is checked first
      {"\\a+b", 0, ChannelMode::Output, err::kBadFileName},
      {longest + "n", 1, ChannelMode::Output, err::kBadFileName},
      {longest, 1, ChannelMode::Output, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of([&] {
                channels_.open(c.name, c.channel, c.mode);
                channels_.close(c.channel);
              }),
              c.error)
        << ::testing::PrintToString(c.name) << " #" << c.channel;
  }
  for (char forbidden : std::string("\"+,;<=>[]|")) {
    const std::string name = std::string("\\a") + forbidden + "b";
    EXPECT_EQ(error_of([&] { channels_.open(name, 1, ChannelMode::Output); }), err::kBadFileName)
        << name;
  }
  EXPECT_FALSE(fs::exists(at("x")));
}

TEST_F(TextChannelTest, OperationsOnTheWrongChannel) {
  put_file(at("in"), "line\r\n");
  channels_.open("\\in", 1, ChannelMode::Input);
  channels_.open("\\out", 2, ChannelMode::Output);
  struct Case {
    const char* what;
    std::function<void()> call;
    int error;
  } cases[] = {
      {"write on Input", [&] { channels_.write_line(1, "x"); }, err::kBadFileMode},
      {"end test on Output", [&] { channels_.at_end(2); }, err::kBadFileMode},
      {"read on Output", [&] { channels_.read_line(2); }, err::kInputPastEnd},
      {"read on a free channel", [&] { channels_.read_line(3); }, err::kBadFileNameOrNumber},
      {"write on a free channel", [&] { channels_.write_line(3, "x"); }, err::kBadFileNameOrNumber},
      {"end test on a free channel", [&] { channels_.at_end(3); }, err::kBadFileNameOrNumber},
      {"read on channel 0", [&] { channels_.read_line(0); }, err::kBadFileNameOrNumber},
      {"write on channel 256", [&] { channels_.write_line(256, "x"); }, err::kBadFileNameOrNumber},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.call), c.error) << c.what;
  EXPECT_EQ(channels_.read_line(1), "line");
}

TEST_F(TextChannelTest, NeverOpensThroughALinkOrANonFile) {
  const std::string outside = make_temp_dir();
  put_file(fs::path(outside) / "target", "outside\r\n");
  fs::create_symlink(fs::path(outside) / "target", at("work.tmp"));
  fs::create_symlink(fs::path(outside) / "never", at("dangling"));
  fs::create_directory_symlink(outside, at("LINKDIR"));
  ASSERT_EQ(::mkfifo(at("work.sub").c_str(), 0600), 0);

  // Read: refused, nothing is opened through a link or waits on a FIFO.
  EXPECT_EQ(error_of([&] { channels_.open("\\work.tmp", 1, ChannelMode::Input); }),
            err::kPathFileAccessError);
  EXPECT_EQ(error_of([&] { channels_.open("\\dangling", 1, ChannelMode::Input); }),
            err::kPathFileAccessError);
  EXPECT_EQ(error_of([&] { channels_.open("\\work.sub", 1, ChannelMode::Input); }),
            err::kPathFileAccessError);
  for (ChannelMode mode : {ChannelMode::Input, ChannelMode::Output, ChannelMode::Append}) {
    EXPECT_EQ(error_of([&] { channels_.open("\\LINKDIR\\target", 1, mode); }), err::kPathNotFound);
  }
  // Written: the name gets a regular file of its own in place of the link
  // or FIFO; the link's target is never written.
  for (ChannelMode mode : {ChannelMode::Output, ChannelMode::Append}) {
    for (const char* name : {"work.tmp", "dangling", "work.sub"}) {
      SCOPED_TRACE(name);
      if (!fs::is_symlink(at(name)) && !fs::is_fifo(at(name))) {
        fs::remove(at(name));
        fs::create_symlink(fs::path(outside) / "target", at(name));
      }
      EXPECT_EQ(error_of([&] {
                  channels_.open(std::string("\\") + name, 1, mode);
                  channels_.write_line(1, "mine");
                  channels_.close(1);
                }),
                0);
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at(name))));
      EXPECT_EQ(file_bytes(at(name)), "mine\r\n");
    }
  }
  EXPECT_EQ(file_bytes(fs::path(outside) / "target"), "outside\r\n");
  EXPECT_FALSE(fs::exists(fs::path(outside) / "never"));
  EXPECT_EQ(error_of([&] { channels_.close(1); }), 0);
  fs::remove_all(outside);
}

// The file an Append channel wrote is kept open for the next Append open of
// the same name, as the report is appended to once for every finding; it is
// written again only while the name leads to it and it has one link.
TEST_F(TextChannelTest, AppendingAgainWritesOnlyTheFileTheNameLeadsToNow) {
  const std::string outside = make_temp_dir();
  const auto append = [&](const std::string& line) {
    channels_.open("\\empty.sub", 2, ChannelMode::Append);
    channels_.write_line(2, line);
    channels_.close(2);
  };
  put_file(at("empty.sub"), "");
  append("A");
  append("B");
  EXPECT_EQ(file_bytes(at("empty.sub")), "A\r\nB\r\n");

  // Renamed away, another file in its place: the next line goes there.
  fs::rename(at("empty.sub"), at("old"));
  put_file(at("EMPTY.SUB"), "X\r\n");
  append("C");
  EXPECT_EQ(file_bytes(at("EMPTY.SUB")), "X\r\nC\r\n");
  EXPECT_EQ(file_bytes(at("old")), "A\r\nB\r\n");

  // Linked from outside: never written through; the drive's name gets a
  // file of its own, as for any file of further links.
  ASSERT_EQ(::link(at("EMPTY.SUB").c_str(), (fs::path(outside) / "copy").c_str()), 0);
  append("D");
  EXPECT_EQ(file_bytes(at("EMPTY.SUB")), "D\r\n");
  EXPECT_EQ(file_bytes(fs::path(outside) / "copy"), "X\r\nC\r\n");
  fs::remove_all(outside);
}

// The kept file is appended to at its end as it is when it is opened again:
// another writer may have grown it, cut it or ended it with an end-of-data
// mark since the last line was written.
TEST_F(TextChannelTest, AppendingAgainStartsAtTheKeptFilesEndAsItIsNow) {
  const auto append = [&](const std::string& line) {
    channels_.open("\\empty.sub", 2, ChannelMode::Append);
    channels_.write_line(2, line);
    channels_.close(2);
  };
  put_file(at("empty.sub"), "");
  append("A");
  {
    std::ofstream grow(at("empty.sub"), std::ios::binary | std::ios::app);
    grow << "grown\r\n";
  }
  append("B");
  EXPECT_EQ(file_bytes(at("empty.sub")), "A\r\ngrown\r\nB\r\n");
  fs::resize_file(at("empty.sub"), 3);
  append("C");
  EXPECT_EQ(file_bytes(at("empty.sub")), "A\r\nC\r\n");
  {
    std::ofstream mark(at("empty.sub"), std::ios::binary | std::ios::app);
    mark << '\x1a';
  }
  append("D");
  EXPECT_EQ(file_bytes(at("empty.sub")), "A\r\nC\r\nD\r\n");
}

TEST_F(TextChannelTest, EndOfRunClosesOpenChannels) {
  // The run's end closes the run's channels, as the program's entry has it.
  ConsoleSession session;  // standard handles not the terminal: no key wait
  session.end_hooks.add([&] { channels_.close_all(); });
  channels_.open("\\work.out", 2, ChannelMode::Output);
  channels_.write_line(2, "C:\\A");
  channels_.write_line(2, "C:\\B");
  RunEnd end;
  try {
    fatal_error(err::kFileNotFound);
  } catch (const RunEnd& e) {
    end = e;
  }
  EXPECT_EQ(run_end_sequence(end, session), 53);
  EXPECT_EQ(file_bytes(at("work.out")), "C:\\A\r\nC:\\B\r\n");
  EXPECT_EQ(error_of([&] { channels_.open("\\again", 2, ChannelMode::Output); }), 0);
}

// Drive C: on a 64 KiB tmpfs, for the full and the write-protected disk.
class SmallDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_temp_dir();
    if (::mount("tmpfs", root_.c_str(), "tmpfs", 0, "size=64k") != 0) {
      fs::remove(root_);
      GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
    }
    mounted_ = true;
    dos_.set_drive(*Drive::open(files_, root_));
  }
  void TearDown() override {
    while (error_of([&] { channels_.close_all(); }) != 0) {
    }
    if (mounted_) {
      dos_.set_drive(Drive());
      ::umount(root_.c_str());
      fs::remove(root_);
    }
  }
  fs::path at(const std::string& name) const { return fs::path(root_) / name; }

  // Fills the rest of the disk with a file of its own.
  void fill_disk() {
    const int fd = ::open(at("filler").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string chunk(4096, 'f');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    ::close(fd);
  }

  std::string root_;
  bool mounted_ = false;
  LinuxFileSystem files_;
  DosDrive dos_{files_};
  TextChannels channels_{dos_};
};

TEST_F(SmallDiskTest, FullDiskKeepsEveryEarlierLine) {
  channels_.open("\\work.out", 2, ChannelMode::Output);
  std::string written;  // every line whose write_line returned
  std::string failing;
  int error = 0;
  for (int i = 0; error == 0; ++i) {
    std::string line = "C:\\DIRECTORY\\NUMBER " + std::to_string(i);
    error = error_of([&] { channels_.write_line(2, line); });
    if (error == 0)
      written += line + "\r\n";
    else
      failing = line + "\r\n";
  }
  EXPECT_EQ(error, err::kDiskFull);
  const std::string on_disk = file_bytes(at("work.out"));
  ASSERT_FALSE(on_disk.empty());
  EXPECT_EQ(on_disk, (written + failing).substr(0, on_disk.size()));
  EXPECT_GT(on_disk.size() + 512, written.size());  // only the failing block is lost

  // The channel is already closed: the end of the run writes nothing more.
  EXPECT_EQ(error_of([&] { channels_.close_all(); }), 0);
  EXPECT_EQ(file_bytes(at("work.out")), on_disk);
  EXPECT_EQ(error_of([&] { channels_.write_line(2, "x"); }), err::kBadFileNameOrNumber);
}

TEST_F(SmallDiskTest, CloseThatFailsAtTheEndFreesItsChannel) {
  channels_.open("\\work.out", 1, ChannelMode::Output);
  channels_.open("\\empty.sub", 2, ChannelMode::Output);
  channels_.write_line(1, "buffered");
  channels_.write_line(2, "also buffered");
  fill_disk();
  // The end hook is run again after each failure; each run must get further.
  int failures = 0;
  while (error_of([&] { channels_.close_all(); }) == err::kDiskFull) ASSERT_LE(++failures, 2);
  EXPECT_EQ(failures, 2);
  EXPECT_EQ(error_of([&] { channels_.write_line(1, "x"); }), err::kBadFileNameOrNumber);
  EXPECT_EQ(error_of([&] { channels_.write_line(2, "x"); }), err::kBadFileNameOrNumber);
}

TEST_F(SmallDiskTest, WriteProtectedDiskRefusesWriting) {
  put_file(at("work.tmp"), "kept\r\n");
  if (::mount(nullptr, root_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    GTEST_SKIP() << "cannot remount read-only (" << std::strerror(errno) << ")";
  }
  EXPECT_EQ(error_of([&] { channels_.open("\\work.out", 2, ChannelMode::Output); }),
            err::kPermissionDenied);
  EXPECT_EQ(error_of([&] { channels_.open("\\work.tmp", 2, ChannelMode::Output); }),
            err::kPermissionDenied);
  EXPECT_EQ(error_of([&] { channels_.open("\\work.tmp", 2, ChannelMode::Append); }),
            err::kPermissionDenied);
  EXPECT_EQ(read_all(channels_, "\\work.tmp"), std::vector<std::string>{"kept"});
}

}  // namespace
}  // namespace voidscan
