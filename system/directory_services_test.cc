#include "system/directory_services.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <functional>

#include "drive/dos_tree.h"
#include "testsupport/hooked_file_system.h"
#include "testsupport/temp_drive.h"

namespace voidscan {
namespace {

int search(DosDrive& dos, const std::string& candidate) {
  int result = 99;
  has_ordinary_file(dos, candidate + "*.*" + '\0', 0, result);
  return result;
}

int remove(DosDrive& dos, const std::string& directory) {
  int result = 99;
  remove_directory(dos, directory + '\0', result);
  return result;
}

TEST(HasOrdinaryFileTest, FindsOnlyFilesWithoutHiddenSystemOrDirectoryAttribute) {
  TempDrive drive;
  struct Case {
    const char* name;
    std::function<void(const TempDrive&)> make;
    bool found;
  } cases[] = {
      {"READONLY",
       [](const TempDrive& d) {
         d.write("READONLY/file.txt");
         ::chmod(d.path("READONLY/file.txt").c_str(), 0444);
       },
       true},
      {"NOEXT", [](const TempDrive& d) { d.write("NOEXT/README"); }, true},
      {"LINK", [](const TempDrive& d) { d.link("/nonexistent", "LINK/dangling"); }, true},
      {"HIDDEN", [](const TempDrive& d) { d.write("HIDDEN/.profile"); }, false},
      {"HIDDENLINK", [](const TempDrive& d) { d.link("/etc", "HIDDENLINK/.etc"); }, false},
      {"SUBDIR", [](const TempDrive& d) { d.mkdir("SUBDIR/inner"); }, false},
      {"FIFO", [](const TempDrive& d) { d.fifo("FIFO/pipe"); }, false},
      {"EMPTY", [](const TempDrive&) {}, false},
  };
  for (const Case& c : cases) {
    drive.mkdir(c.name);
    c.make(drive);
    EXPECT_EQ(search(drive.dos(), std::string("C:\\") + c.name + "\\"), c.found ? 0 : 18) << c.name;
  }
  EXPECT_EQ(search(drive.dos(), "C:\\MISSING\\"), 3);
  EXPECT_EQ(search(drive.dos(), "C:\\NOEXT\\README\\"), 3);  // a file where a directory should be
  EXPECT_EQ(search(drive.dos(), "D:\\NOEXT\\"), 3);
  EXPECT_EQ(search(drive.dos(), "C:\\"), 18) << "the root holds only directories";

  int result = 99;
  has_ordinary_file(drive.dos(), "", 0, result);
  EXPECT_EQ(result, -1);
}

TEST(HasOrdinaryFileTest, MatchesTheLastComponentInAnyLetterCase) {
  TempDrive drive;
  drive.mkdir("Mixed/Sub");
  drive.write("Mixed/Sub/Notes.TXT");
  int result = 99;
  has_ordinary_file(drive.dos(), std::string("C:\\MIXED\\SUB\\NOTES.*") + '\0', 0, result);
  EXPECT_EQ(result, 0);
  has_ordinary_file(drive.dos(), std::string("C:\\MIXED\\SUB\\*.DOC") + '\0', 0, result);
  EXPECT_EQ(result, 18);
}

// "*" and "?" before the last component are bytes of a directory's name: the
// search looks into that directory alone, never into a sibling they would
// match as wildcards.
TEST(HasOrdinaryFileTest, WildcardBytesInADirectoryNameAreThatName) {
  TempDrive drive;
  drive.mkdir("a*b");
  drive.write("a*b/file");
  drive.mkdir("axb");
  drive.mkdir("q?");
  drive.mkdir("qx");
  drive.write("qx/file");
  drive.mkdir("n*/inner");
  drive.write("n*/inner/f");
  EXPECT_EQ(search(drive.dos(), "C:\\A*B\\"), 0);
  EXPECT_EQ(search(drive.dos(), "C:\\AXB\\"), 18);
  EXPECT_EQ(search(drive.dos(), "C:\\Q?\\"), 18);
  EXPECT_EQ(search(drive.dos(), "C:\\N*\\INNER\\"), 0);
  EXPECT_EQ(search(drive.dos(), "C:\\N*\\"), 18);
  EXPECT_EQ(search(drive.dos(), "C:\\A?B\\"), 3) << "no directory has that name";
}

TEST(HasOrdinaryFileTest, NeverLooksThroughALinkThatReplacedADirectory) {
  TempDrive drive;
  drive.mkdir("A/B");
  ASSERT_EQ(search(drive.dos(), "C:\\A\\B\\"), 18);
  ::mkdir((drive.outside() + "/B").c_str(), 0755);
  std::ofstream(drive.outside() + "/B/secret") << "x";
  ASSERT_EQ(::rename(drive.path("A").c_str(), drive.path("A.OLD").c_str()), 0);
  drive.link(drive.outside(), "A");
  EXPECT_EQ(search(drive.dos(), "C:\\A\\B\\"), 3);
}

// Each removal case both where the host opens a whole path in one
// resolution and where the parent is reached by a chain of opens.
class RemoveDirectoryTest : public ::testing::TestWithParam<bool> {
 protected:
  RemoveDirectoryTest() : drive_(&files_, "CUR") {}
  HookedFileSystem files_ = one_open(GetParam());
  TempDrive drive_;

  static HookedFileSystem one_open(bool on) {
    HookedFileSystem files;
    files.opens_beneath = on;
    return files;
  }
};

INSTANTIATE_TEST_SUITE_P(Ways, RemoveDirectoryTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "OneOpen" : "Chain";
                         });

TEST_P(RemoveDirectoryTest, RemovesOnlyAnEmptyDirectoryOfTheDrive) {
  drive_.mkdir("EMPTY");
  drive_.mkdir("Lower/empty");
  EXPECT_EQ(remove(drive_.dos(), "C:\\EMPTY"), 0);
  EXPECT_FALSE(drive_.exists("EMPTY"));
  EXPECT_EQ(remove(drive_.dos(), "C:\\LOWER\\EMPTY"), 0);
  EXPECT_FALSE(drive_.exists("Lower/empty"));
}

TEST_P(RemoveDirectoryTest, RemovesADirectoryNamedWithWildcardBytesByThatNameAlone) {
  drive_.mkdir("a*b");
  drive_.mkdir("axb");
  drive_.mkdir("q?/in*");
  drive_.mkdir("q?/inx");
  drive_.mkdir("full*");
  drive_.write("full*/f");
  EXPECT_EQ(remove(drive_.dos(), "C:\\Q?\\IN*"), 0);
  EXPECT_FALSE(drive_.exists("q?/in*"));
  EXPECT_TRUE(drive_.exists("q?/inx"));
  EXPECT_EQ(remove(drive_.dos(), "C:\\A?B"), 1) << "no directory has that name";
  EXPECT_EQ(remove(drive_.dos(), "C:\\A*B"), 0);
  EXPECT_FALSE(drive_.exists("a*b"));
  EXPECT_TRUE(drive_.exists("axb"));
  EXPECT_EQ(remove(drive_.dos(), "C:\\FULL*"), 1);
  EXPECT_TRUE(drive_.exists("full*/f"));
}

TEST_P(RemoveDirectoryTest, RefusesEverythingElseAndChangesNothing) {
  drive_.mkdir("HIDDEN");
  drive_.write("HIDDEN/.keep");
  drive_.mkdir("FULL/SUB");
  drive_.write("FILE");
  ::mkdir((drive_.outside() + "/empty").c_str(), 0755);
  drive_.link(drive_.outside() + "/empty", "LINK");
  drive_.mkdir("REAL");
  drive_.link(drive_.path("REAL"), "VIA");
  drive_.mkdir("VIA2");
  struct Case {
    const char* path;
    const char* host;  // what must still be there
  } cases[] = {
      {"C:\\HIDDEN", "HIDDEN/.keep"},
      {"C:\\FULL", "FULL/SUB"},
      {"C:\\", "HIDDEN"},
      {"C:", "HIDDEN"},
      {"\\", "HIDDEN"},
      {"C:\\CUR", "CUR"},
      {"CUR", "CUR"},
      {"C:\\LINK", "LINK"},
      {"C:\\FILE", "FILE"},
      {"C:\\MISSING", "HIDDEN"},
      {"D:\\VIA2", "VIA2"},
      {"C:\\REAL\\..\\VIA2", "VIA2"},
      {"C:\\V*", "VIA2"},
      {"C:\\VIA", "REAL"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(remove(drive_.dos(), c.path), 1) << c.path;
    EXPECT_TRUE(drive_.exists(c.host)) << c.path;
  }
  struct stat st;
  EXPECT_EQ(::stat((drive_.outside() + "/empty").c_str(), &st), 0);
}

TEST_P(RemoveDirectoryTest, RefusesAMountPointInsideTheDrive) {
  drive_.mkdir("TMPFS");
  drive_.mkdir("SOURCE");
  drive_.mkdir("BIND");
  ScopedMount tmpfs("tmpfs", drive_.path("TMPFS"), "tmpfs", 0);
  ScopedMount bind(drive_.path("SOURCE"), drive_.path("BIND"), nullptr, MS_BIND);
  if (!tmpfs.mounted() || !bind.mounted()) GTEST_SKIP() << "mounting was refused";
  EXPECT_EQ(remove(drive_.dos(), "C:\\TMPFS"), 1);
  EXPECT_EQ(remove(drive_.dos(), "C:\\BIND"), 1);
  EXPECT_TRUE(drive_.exists("TMPFS"));
  EXPECT_TRUE(drive_.exists("BIND"));
}

// What the outlook tells is what the removal then does: it goes exactly
// when nothing stands in its way, and a refusal names the reason.
TEST_P(RemoveDirectoryTest, TheOutlookTellsWhatTheRemovalThenDoes) {
  drive_.mkdir("EMPTY");
  drive_.mkdir("Lower/empty");
  drive_.mkdir("HIDDEN");
  drive_.write("HIDDEN/.keep");
  drive_.mkdir("FIFO");
  drive_.fifo("FIFO/pipe");
  drive_.mkdir("FULL/SUB");
  drive_.write("FILE");
  drive_.mkdir("REAL");
  drive_.link(drive_.path("REAL"), "VIA");
  drive_.mkdir("STICKY/theirs");
  ::chmod(drive_.path("STICKY").c_str(), 01777);
  ::chown(drive_.path("STICKY/theirs").c_str(), 12345, 12345);
  drive_.mkdir("TMPFS");
  ScopedMount tmpfs("tmpfs", drive_.path("TMPFS"), "tmpfs", 0);
  struct Case {
    const char* path;
    RemovalRefusal refusal;
    const char* host;  // the host path below the root, once it resolves
  } cases[] = {
      {"C:\\EMPTY", RemovalRefusal::kNone, "EMPTY"},
      {"C:\\LOWER\\EMPTY", RemovalRefusal::kNone, "Lower/empty"},
      {"C:\\HIDDEN", RemovalRefusal::kNotEmpty, "HIDDEN"},
      {"C:\\FIFO", RemovalRefusal::kNotEmpty, "FIFO"},
      {"C:\\FULL", RemovalRefusal::kNotEmpty, "FULL"},
      {"C:\\", RemovalRefusal::kNotEmpty, ""},
      {"C:\\CUR", RemovalRefusal::kCurrentDirectory, "CUR"},
      {"C:\\MISSING", RemovalRefusal::kUnresolved, nullptr},
      {"C:\\FILE", RemovalRefusal::kUnresolved, nullptr},
      {"C:\\VIA", RemovalRefusal::kUnresolved, nullptr},
      // Root, or its owner where chown is refused, may remove it.
      {"C:\\STICKY\\THEIRS", RemovalRefusal::kNone, "STICKY/theirs"},
      // Another file system: the survey never reaches into it.
      {"C:\\TMPFS", tmpfs.mounted() ? RemovalRefusal::kUnresolved : RemovalRefusal::kNone,
       tmpfs.mounted() ? nullptr : "TMPFS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const RemovalOutlook outlook = removal_outlook(drive_.dos(), c.path);
    EXPECT_EQ(outlook.refusal, c.refusal);
    if (c.host != nullptr) {
      EXPECT_EQ(outlook.host_path, *c.host == '\0' ? drive_.root() : drive_.path(c.host));
    }
    if (c.refusal == RemovalRefusal::kUnresolved) {
      EXPECT_NE(outlook.error, 0);
    }
    EXPECT_EQ(remove(drive_.dos(), c.path), c.refusal == RemovalRefusal::kNone ? 0 : 1);
  }
  // The root of an empty drive is empty, and never removed.
  TempDrive bare;
  EXPECT_EQ(removal_outlook(bare.dos(), "C:\\").refusal, RemovalRefusal::kDriveRoot);
  EXPECT_EQ(remove(bare.dos(), "C:\\"), 1);
}

TEST_P(RemoveDirectoryTest, NeverRemovesThroughADirectoryMovedOutOfTheDrive) {
  drive_.mkdir("A/B");
  ASSERT_EQ(search(drive_.dos(), "C:\\A\\B\\"), 18);  // the tree now holds A and B open
  // A goes outside the drive; a link leads to it from where it was.
  ASSERT_EQ(::rename(drive_.path("A").c_str(), (drive_.outside() + "/A").c_str()), 0);
  drive_.link(drive_.outside() + "/A", "A");
  EXPECT_EQ(remove(drive_.dos(), "C:\\A\\B"), 1);
  struct stat st;
  EXPECT_EQ(::stat((drive_.outside() + "/A/B").c_str(), &st), 0);
}

// A chain of any depth is opened and confirmed with few descriptors: the
// levels between its two ends are let go of as it goes.
TEST_P(RemoveDirectoryTest, RemovesFarDownAChainLongerThanTheLevelsHeldOpen) {
  std::string host = "deep";
  std::string dos = "C:\\DEEP";
  for (int i = 0; i < 150; ++i) {
    host += "/d" + std::to_string(i);
    dos += "\\D" + std::to_string(i);
  }
  drive_.mkdir(host);
  EXPECT_EQ(remove(drive_.dos(), dos), 0);
  EXPECT_FALSE(drive_.exists(host));
  EXPECT_TRUE(drive_.exists(host.substr(0, host.rfind('/'))));
}

// Below a bind mount of the drive's own file system (same device, another
// mount) nothing is removed: the mount is not the drive.
TEST_P(RemoveDirectoryTest, NeverRemovesBelowABindMountOfTheSameFileSystem) {
  drive_.mkdir("SOURCE/E");
  drive_.mkdir("BIND");
  ScopedMount bind(drive_.path("SOURCE"), drive_.path("BIND"), nullptr, MS_BIND);
  if (!bind.mounted()) GTEST_SKIP() << "mounting was refused";
  EXPECT_EQ(remove(drive_.dos(), "C:\\BIND\\E"), 1);
  EXPECT_TRUE(drive_.exists("SOURCE/E"));
}

// The host alone decides emptiness, at the removal itself: a file that
// appears in the directory after every look the program takes at it keeps
// the directory, and the file.
TEST(RemoveDirectoryRaceTest, AFileThatAppearsAfterTheLooksKeepsTheDirectory) {
  struct Case {
    const char* when;
    std::string_view call;  // the call before which the file appears; "" never
    int flags;
    int result;
  } cases[] = {
      {"never", "", 0, 0},
      {"right before the removal", "unlink_at", AT_REMOVEDIR, 1},
      {"while the way to it is confirmed", "identify_at", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    HookedFileSystem files;
    TempDrive drive(&files);
    drive.mkdir("A/victim");
    drive.mkdir("A/other");
    bool appeared = false;
    files.before = [&](const HookedFileSystem::Call& call) {
      if (appeared || c.call.empty() || call.call != c.call || call.name != "victim" ||
          (call.flags & AT_REMOVEDIR) != c.flags) {
        return;
      }
      appeared = true;
      drive.write("A/victim/late", "late");
    };
    EXPECT_EQ(remove(drive.dos(), "C:\\A\\VICTIM"), c.result);
    EXPECT_EQ(appeared, !c.call.empty());
    EXPECT_EQ(drive.exists("A/victim"), c.result != 0);
    if (appeared) {
      EXPECT_EQ(drive.read("A/victim/late"), "late");
    }
    files.before = nullptr;
    // The tree goes on serving the drive as it is now.
    EXPECT_EQ(remove(drive.dos(), "C:\\A\\OTHER"), 0);
    EXPECT_EQ(search(drive.dos(), "C:\\A\\VICTIM\\"), appeared ? 0 : 3);
  }
}

// A level moved out of the drive, with a link put in its place, between the
// resolution of the names and the open of the way to the target: nothing
// outside the drive is removed, whichever way the parent is opened.
TEST(RemoveDirectoryRaceTest, ALevelMovedOutOfTheDriveJustBeforeTheOpenKeepsTheDirectory) {
  for (const bool one_open : {true, false}) {
    SCOPED_TRACE(one_open ? "one open" : "chain");
    HookedFileSystem files;
    files.opens_beneath = one_open;
    TempDrive drive(&files);
    drive.mkdir("A/B/victim");
    // The tree holds the way open already: the names resolve without a look.
    ASSERT_EQ(search(drive.dos(), "C:\\A\\B\\VICTIM\\"), 18);
    std::string moved_at;
    files.before = [&](const HookedFileSystem::Call& call) {
      const bool opening_a = one_open ? call.call == "open_directory_beneath" && call.name == "A/B"
                                      : call.call == "open_at" && call.name == "A";
      if (!moved_at.empty() || !opening_a) return;
      moved_at = call.call;
      ASSERT_EQ(::rename(drive.path("A").c_str(), (drive.outside() + "/A").c_str()), 0);
      drive.link(drive.outside() + "/A", "A");
    };
    EXPECT_EQ(remove(drive.dos(), "C:\\A\\B\\VICTIM"), 1);
    files.before = nullptr;
    EXPECT_EQ(moved_at, one_open ? "open_directory_beneath" : "open_at");
    struct stat st;
    EXPECT_EQ(::stat((drive.outside() + "/A/B/victim").c_str(), &st), 0);
  }
}

}  // namespace
}  // namespace voidscan
