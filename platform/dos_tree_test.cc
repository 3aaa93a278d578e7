/*
 * Checks how the tree from dos_tree() turns DOS names into host directories, against real files on
 * a TempDrive. Each test builds directories, walks them with upper-case or odd names, and compares
 * the DOS path or errno that comes back. Several walk the same names twice and change the disk in
 * between, so the second walk shows whether anything remembered from the first is still trusted.
 */
#include "platform/dos_tree.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/mount.h>

#include "platform/dos_names.h"
#include "platform/temp_drive.h"
#include "platform/upper_case.h"

namespace voidscan {
namespace {

// The DOS path the tree reaches for `components`, or "" when it reaches none.
std::string reached(const std::vector<std::string>& components) {
  std::string dos_path;
  return dos_tree().open_directory(components, &dos_path) >= 0 ? dos_path : "";
}

TEST(DosTreeTest, NamesDifferingInCaseByteEqualWinsElseFirstInByteOrder) {
  TempDrive drive;
  drive.mkdir("Abc");
  drive.mkdir("abc");
  EXPECT_EQ(reached({"abc"}), "C:\\abc\\");  // byte-equal
  EXPECT_EQ(reached({"ABC"}), "C:\\Abc\\");  // "A" sorts before "a"
  ASSERT_EQ(::rmdir(drive.path("Abc").c_str()), 0);
  EXPECT_EQ(reached({"ABC"}), "C:\\abc\\");  // the other, once the first is gone
}

TEST(DosTreeTest, NamesThatWouldBreakAPathOrALineAnswerToTheirAlias) {
  TempDrive drive;
  for (const std::string name : {"new\nline", "carriage\rreturn", "back\\slash", "eof\x1A"}) {
    drive.mkdir(name);
    const std::string alias = dos_name(name);
    EXPECT_NE(alias, name);
    // The lookup ignores case, while the path comes back in the spelling dos_name gave, not the
    // one asked for.
    EXPECT_EQ(reached({upper_case(alias)}), "C:\\" + alias + "\\");
    EXPECT_EQ(reached({name}), "") << "the raw name is no DOS name";
  }
}

TEST(DosTreeTest, CachedDirectoriesAreNeverUsedStale) {
  TempDrive drive;
  drive.mkdir("A/B");
  drive.write("A/B/one");
  DosTree& tree = dos_tree();
  int fd = tree.open_directory({"A", "B"});
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(tree.find_entry(fd, "ONE"));

  // Renamed away and made anew, at once: the same names, other directories.
  ASSERT_EQ(::rename(drive.path("A").c_str(), drive.path("OLD").c_str()), 0);
  // The new parent is lower case, yet the walk below still asks for "A".
  drive.mkdir("a/B");
  drive.write("a/B/two");
  fd = tree.open_directory({"A", "B"});
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(tree.find_entry(fd, "TWO"));
  // "one" now lies under OLD/B, so finding it here would mean the old directory was still in use.
  EXPECT_FALSE(tree.find_entry(fd, "ONE"));

  // Removed and created again under the same name.
  ASSERT_EQ(::unlink(drive.path("a/B/two").c_str()), 0);
  // rmdir takes only an empty directory, hence the unlink before it.
  ASSERT_EQ(::rmdir(drive.path("a/B").c_str()), 0);
  drive.mkdir("a/B");
  drive.write("a/B/three");
  fd = tree.open_directory({"A", "B"});
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(tree.find_entry(fd, "THREE"));

  // A new entry in a cached directory is found at once.
  drive.write("a/B/four");
  EXPECT_TRUE(tree.find_entry(tree.open_directory({"A", "B"}), "FOUR"));
}

TEST(DosTreeTest, NeverEntersALinkEvenOneThatReplacesACachedDirectory) {
  TempDrive drive;
  drive.mkdir("A/B");
  ::mkdir((drive.outside() + "/B").c_str(), 0755);
  ASSERT_GE(dos_tree().open_directory({"A", "B"}), 0);

  ASSERT_EQ(::rename(drive.path("A").c_str(), drive.path("GONE").c_str()), 0);
  // The link's target holds a "B" as well, so following the link would succeed; only refusing the
  // link makes the walk fail.
  drive.link(drive.outside(), "A");
  errno = 0;
  EXPECT_LT(dos_tree().open_directory({"A", "B"}), 0);
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_LT(dos_tree().open_directory({"A"}), 0);
}

TEST(DosTreeTest, NeverEntersAnotherFileSystem) {
  TempDrive drive;
  drive.mkdir("M/X");
  // The walk succeeds before the mount, so the later failure comes from the file system laid over
  // M.
  ASSERT_GE(dos_tree().open_directory({"M", "X"}), 0);
  ScopedMount mount("tmpfs", drive.path("M"), "tmpfs", 0);
  if (!mount.mounted()) GTEST_SKIP() << "mounting a tmpfs was refused";
  errno = 0;
  EXPECT_LT(dos_tree().open_directory({"M"}), 0);
  EXPECT_EQ(errno, EXDEV);
}

TEST(DosTreeTest, ReachesDirectoriesBelowTheOpenLevels) {
  TempDrive drive;
  std::vector<std::string> components;
  std::string relative;
  std::string expected = "C:\\";
  // Goes five levels past kMaxOpenLevels. After two rounds components is {"D", "D"}, relative is
  // "d/d" and expected is "C:\d\d\".
  for (size_t i = 0; i < DosTree::kMaxOpenLevels + 5; ++i) {
    components.push_back("D");
    relative += (relative.empty() ? "" : "/") + std::string("d");
    expected += "d\\";
  }
  drive.mkdir(relative);
  drive.write(relative + "/deep");
  EXPECT_EQ(reached(components), expected);
  EXPECT_TRUE(dos_tree().find_entry(dos_tree().open_directory(components), "DEEP"));
  // A missing name at that depth must still fail rather than yield the path of its parent.
  components.push_back("MISSING");
  EXPECT_EQ(reached(components), "");
}

TEST(DosTreeTest, StartsOverOnANewDrive) {
  // Held by pointer so that the first drive can be destroyed before the second is made.
  auto first = std::make_unique<TempDrive>();
  first->mkdir("A");
  ASSERT_NE(reached({"A"}), "");
  first.reset();
  TempDrive second;
  second.mkdir("B");
  EXPECT_EQ(reached({"A"}), "");
  EXPECT_EQ(reached({"B"}), "C:\\B\\");
}

}  // namespace
}  // namespace voidscan
