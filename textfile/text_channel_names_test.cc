#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "console/termination.h"
#include "textfile/text_channel.h"
#include "textfile/text_channel_test.h"

namespace voidscan {
namespace {

namespace fs = std::filesystem;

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
  // Written: refused as well; the link or FIFO stays as it was and the
  // link's target is never written.
  for (ChannelMode mode : {ChannelMode::Output, ChannelMode::Append}) {
    for (const char* name : {"work.tmp", "dangling", "work.sub"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(error_of([&] {
                  channels_.open(std::string("\\") + name, 1, mode);
                  channels_.write_line(1, "mine");
                  channels_.close(1);
                }),
                err::kPathFileAccessError);
      const fs::file_status st = fs::symlink_status(at(name));
      EXPECT_TRUE(fs::is_symlink(st) || fs::is_fifo(st));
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

  // Linked from outside: never written through, nor replaced: the run ends
  // with its error and both names keep what they held.
  ASSERT_EQ(::link(at("EMPTY.SUB").c_str(), (fs::path(outside) / "copy").c_str()), 0);
  EXPECT_EQ(error_of([&] { append("D"); }), err::kPathFileAccessError);
  EXPECT_EQ(file_bytes(at("EMPTY.SUB")), "X\r\nC\r\n");
  EXPECT_EQ(file_bytes(fs::path(outside) / "copy"), "X\r\nC\r\n");
  fs::remove_all(outside);
}

// The kept file is appended to at its end as it is when it is opened again:
// another writer may have grown it, cut it or ended it with an end-of-data
// mark since the last line was written.
TEST_F(TextChannelTest, AppendingAgainStartsAtTheKeptFilesEndAsItIsNow) {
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

}  // namespace
}  // namespace voidscan
