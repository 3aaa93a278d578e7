#include "drive/dos_tree.h"

#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/mount.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <initializer_list>

#include "dos/dos_names.h"
#include "dos/upper_case.h"
#include "drive/directory_memory.h"
#include "host/reading_stamps.h"
#include "testsupport/hooked_file_system.h"
#include "testsupport/temp_drive.h"

namespace voidscan {
namespace {

// The DOS path the tree reaches for `components`, or "" when it reaches none.
std::string reached(DosTree& tree, const std::vector<std::string>& components) {
  std::string dos_path;
  return tree.open_directory(components, &dos_path) >= 0 ? dos_path : "";
}

TEST(DosTreeTest, NamesDifferingInCaseByteEqualWinsElseFirstInByteOrder) {
  TempDrive drive;
  drive.mkdir("Abc");
  drive.mkdir("abc");
  EXPECT_EQ(reached(drive.dos().tree(), {"abc"}), "C:\\abc\\");  // byte-equal
  EXPECT_EQ(reached(drive.dos().tree(), {"ABC"}), "C:\\Abc\\");  // "A" sorts before "a"
  ASSERT_EQ(::rmdir(drive.path("Abc").c_str()), 0);
  EXPECT_EQ(reached(drive.dos().tree(), {"ABC"}),
            "C:\\abc\\");  // the other, once the first is gone
}

TEST(DosTreeTest, NarrowAndWideDirectoriesAnswerAlike) {
  // A few entries are looked up one by one, many through their sorted
  // names: both give the same answers.
  for (const int fillers : {0, 60}) {
    TempDrive drive;
    // Every spelling of "abc" in letter case but "ABC", so that the host's
    // order of them is unlikely to be byte order.
    for (const char* name : {"aBc", "abC", "AbC", "Abc", "abc", "aBC", "ABc", "new\nline"}) {
      drive.mkdir(name);
    }
    for (int i = 0; i < fillers; ++i) drive.mkdir("f" + std::to_string(i));
    const std::string alias = dos_name("new\nline");
    const struct {
      std::string asked;
      std::string reached;
    } cases[] = {
        // A byte-equal DOS name wins, else the first match in byte order.
        {"aBc", "C:\\aBc\\"}, {"abc", "C:\\abc\\"},
        {"ABC", "C:\\ABc\\"}, {upper_case(alias), "C:\\" + alias + "\\"},
        {"new\nline", ""},    {"abcd", ""},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(reached(drive.dos().tree(), {c.asked}), c.reached)
          << c.asked << " among " << fillers << " more";
    }
  }
}

TEST(DosTreeTest, NamesThatWouldBreakAPathOrALineAnswerToTheirAlias) {
  TempDrive drive;
  for (const std::string name : {"new\nline", "carriage\rreturn", "back\\slash", "eof\x1A"}) {
    drive.mkdir(name);
    const std::string alias = dos_name(name);
    EXPECT_NE(alias, name);
    EXPECT_EQ(reached(drive.dos().tree(), {upper_case(alias)}), "C:\\" + alias + "\\");
    EXPECT_EQ(reached(drive.dos().tree(), {name}), "") << "the raw name is no DOS name";
  }
}

TEST(DosTreeTest, CachedDirectoriesAreNeverUsedStale) {
  TempDrive drive;
  drive.mkdir("A/B");
  drive.write("A/B/one");
  DosTree& tree = drive.dos().tree();
  int fd = tree.open_directory({"A", "B"});
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(tree.find_entry(fd, "ONE"));

  // Renamed away and made anew, at once: the same names, other directories.
  ASSERT_EQ(::rename(drive.path("A").c_str(), drive.path("OLD").c_str()), 0);
  drive.mkdir("a/B");
  drive.write("a/B/two");
  fd = tree.open_directory({"A", "B"});
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(tree.find_entry(fd, "TWO"));
  EXPECT_FALSE(tree.find_entry(fd, "ONE"));

  // Removed and created again under the same name.
  ASSERT_EQ(::unlink(drive.path("a/B/two").c_str()), 0);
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
  ASSERT_GE(drive.dos().tree().open_directory({"A", "B"}), 0);

  ASSERT_EQ(::rename(drive.path("A").c_str(), drive.path("GONE").c_str()), 0);
  drive.link(drive.outside(), "A");
  errno = 0;
  EXPECT_LT(drive.dos().tree().open_directory({"A", "B"}), 0);
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_LT(drive.dos().tree().open_directory({"A"}), 0);
}

TEST(DosTreeTest, NeverEntersAnotherFileSystem) {
  TempDrive drive;
  drive.mkdir("M/X");
  ASSERT_GE(drive.dos().tree().open_directory({"M", "X"}), 0);
  ScopedMount mount("tmpfs", drive.path("M"), "tmpfs", 0);
  if (!mount.mounted()) GTEST_SKIP() << "mounting a tmpfs was refused";
  errno = 0;
  EXPECT_LT(drive.dos().tree().open_directory({"M"}), 0);
  EXPECT_EQ(errno, EXDEV);
}

TEST(DosTreeTest, ReachesDirectoriesBelowTheOpenLevels) {
  TempDrive drive;
  std::vector<std::string> components;
  std::string relative;
  std::string expected = "C:\\";
  for (size_t i = 0; i < DosTree::kMaxOpenLevels + 5; ++i) {
    components.push_back("D");
    relative += (relative.empty() ? "" : "/") + std::string("d");
    expected += "d\\";
  }
  drive.mkdir(relative);
  drive.write(relative + "/deep");
  EXPECT_EQ(reached(drive.dos().tree(), components), expected);
  EXPECT_TRUE(drive.dos().tree().find_entry(drive.dos().tree().open_directory(components), "DEEP"));
  components.push_back("MISSING");
  EXPECT_EQ(reached(drive.dos().tree(), components), "");
}

// The names `tree` shows for the directory `components` name, sorted.
std::vector<std::string> entries_of(DosTree& tree, const std::vector<std::string>& components) {
  std::vector<std::string> names;
  const int fd = tree.open_directory(components);
  if (fd < 0) return {"(not reached)"};
  tree.read_entries(fd, [&](std::string_view name, unsigned char) {
    names.emplace_back(name);
    return true;
  });
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DosTreeTest, ADirectoryReadAgainShowsWhatItHoldsNow) {
  TempDrive drive;
  drive.mkdir("D");
  drive.write("D/a");
  // Both ways to the same answer: a read kept and trusted (the directory's
  // stamps older than the read), and one made in the tick of a change.
  for (const bool settled : {true, false}) {
    if (settled) drive.settle("D");
    EXPECT_EQ(entries_of(drive.dos().tree(), {"D"}), (std::vector<std::string>{"a"}));
    drive.write("D/b");
    EXPECT_EQ(entries_of(drive.dos().tree(), {"D"}), (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(::unlink(drive.path("D/b").c_str()), 0);
    EXPECT_EQ(entries_of(drive.dos().tree(), {"D"}), (std::vector<std::string>{"a"}));
  }
}

// What an earlier walk read of a directory serves the tree while the
// directory keeps the stamps it had then, in place of a read; once anything
// changed, or the name leads to another directory, it is read as it is now.
TEST(DosTreeTest, WhatAWalkReadServesOnlyWhileTheDirectoryIsUnchanged) {
  TempDrive drive;
  drive.mkdir("D");
  drive.write("D/a");
  drive.settle("D");
  struct stat st;
  ASSERT_EQ(::stat(drive.path("D").c_str(), &st), 0);
  auto memory = std::make_shared<DirectoryMemory>(st.st_dev);
  // What the walk saw differs from the disk, so that its use shows.
  DirectoryMemory::Entries seen;
  seen.add("a", DT_REG, 1);
  seen.add("seen", DT_REG, 2);
  memory->remember(st.st_ino, ReadingStamps::before_reading(st.st_ino, st.st_mtim, st.st_ctim),
                   seen);
  memory->seal();
  DosTree& tree = drive.dos().tree();
  tree.recall_from(memory);
  EXPECT_EQ(entries_of(tree, {"D"}), (std::vector<std::string>{"a", "seen"}));
  drive.write("D/b");
  EXPECT_EQ(entries_of(tree, {"D"}), (std::vector<std::string>{"a", "b"}));

  // Another directory under the name, and another tree that never had the
  // first one's table: both read the new one.
  ASSERT_EQ(::rename(drive.path("D").c_str(), drive.path("OLD").c_str()), 0);
  drive.mkdir("D");
  drive.write("D/c");
  EXPECT_EQ(entries_of(tree, {"D"}), (std::vector<std::string>{"c"}));
  DosTree fresh(drive.dos().files(), drive.dos().drive());
  fresh.recall_from(memory);
  EXPECT_EQ(entries_of(fresh, {"D"}), (std::vector<std::string>{"c"}));
  EXPECT_EQ(entries_of(fresh, {"OLD"}), (std::vector<std::string>{"a", "b"}));
}

// The names `tree` shows for the directory `components` name, looked at for
// its entries only, sorted.
std::vector<std::string> viewed(DosTree& tree, const std::vector<std::string>& components) {
  std::vector<std::string> names;
  const DosTree::View view = tree.view_directory(components);
  if (!view.valid()) return {"(not reached)"};
  tree.read_entries(view, [&](std::string_view name, unsigned char) {
    names.emplace_back(name);
    return true;
  });
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps in `memory` what a walk that read `host_path` now would keep, and
// one more entry, "seen", so that its use shows.
void remember_walked(DirectoryMemory& memory, const std::string& host_path) {
  struct stat st;
  ASSERT_EQ(::lstat(host_path.c_str(), &st), 0);
  DirectoryMemory::Entries entries;
  for (const auto& entry : std::filesystem::directory_iterator(host_path)) {
    struct stat of;
    ASSERT_EQ(::lstat(entry.path().c_str(), &of), 0);
    entries.add(entry.path().filename().string(), S_ISDIR(of.st_mode) ? DT_DIR : DT_REG, of.st_ino);
  }
  entries.add("seen", DT_REG, 1);
  memory.remember(st.st_ino, ReadingStamps::before_reading(st.st_ino, st.st_mtim, st.st_ctim),
                  entries);
}

// The drive a walk read: C:\A ("a", so that a case twin "A" would win its
// name) holds B, which holds the file f and the directory sub, all settled.
// The drive's tree recalls what the walk kept of the directories `walked`.
void recall_walked_tree(TempDrive& drive, std::initializer_list<const char*> walked) {
  drive.mkdir("a/B/sub");
  drive.write("a/B/f");
  drive.settle("a/B/sub");
  drive.settle("a/B");
  drive.settle("a");
  struct stat st;
  ASSERT_EQ(::stat(drive.path("a").c_str(), &st), 0);
  auto memory = std::make_shared<DirectoryMemory>(st.st_dev);
  for (const char* path : walked) remember_walked(*memory, drive.path(path));
  memory->seal();
  drive.dos().tree().recall_from(memory);
}

// A directory a walk read and found unchanged since is looked at once, by
// its whole host path from the root, and not opened: its entries are the
// walk's. Anything changed since, on the way or in it, and it is read as it
// is now: a file added, the directory replaced, an ancestor renamed and
// another one made under its name, a case twin that now wins a name on the
// way. Each change is made before the ancestor is looked at, as a change
// between the walk and a survey in preorder is.
TEST(DosTreeTest, AViewOfWhatAWalkReadIsOneLookWhileNothingChanged) {
  struct Case {
    const char* what;
    std::function<void(TempDrive&)> change;
    std::vector<std::string> expected;
  };
  const auto rename = [](TempDrive& drive, const char* from, const char* to) {
    ASSERT_EQ(::rename(drive.path(from).c_str(), drive.path(to).c_str()), 0) << from;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](TempDrive&) {}, {"f", "seen", "sub"}},
      {"a file added", [](TempDrive& drive) { drive.write("a/B/g"); }, {"f", "g", "sub"}},
      {"replaced",
       [&](TempDrive& drive) {
         rename(drive, "a/B", "a/OLD");
         drive.mkdir("a/B");
       },
       {}},
      {"an ancestor renamed, another made under its name",
       [&](TempDrive& drive) {
         rename(drive, "a", "OLD");
         drive.mkdir("a/B");
         drive.write("a/B/new");
       },
       {"new"}},
      {"the directory moved below another of its parent's name",
       [&](TempDrive& drive) {
         rename(drive, "a", "OLD");
         drive.mkdir("a");
         rename(drive, "OLD/B", "a/B");
       },
       {"f", "sub"}},
      {"a case twin that now wins the name on the way",
       [&](TempDrive& drive) { drive.mkdir("A"); },
       {"(not reached)"}},
      {"gone",
       [](TempDrive& drive) { std::filesystem::remove_all(drive.path("a")); },
       {"(not reached)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HookedFileSystem files;
    TempDrive drive(&files);
    recall_walked_tree(drive, {"a", "a/B"});
    DosTree& tree = drive.dos().tree();
    // Changed before the walk in preorder reaches C:\A, which is looked at
    // by itself first.
    c.change(drive);
    viewed(tree, {"A"});
    const size_t before = files.calls().size();
    EXPECT_EQ(viewed(tree, {"A", "B"}), c.expected);
    if (std::string(c.what) == "unchanged") {
      std::vector<std::string> made;
      for (size_t i = before; i < files.calls().size(); ++i) {
        const HookedFileSystem::Seen& call = files.calls()[i];
        made.push_back(call.call + " " + call.name);
      }
      EXPECT_EQ(made, (std::vector<std::string>{"identify_at a/B"}));
    }
  }
}

// A walk in preorder over directories of many entries, few and none, deep
// and back up, each viewed in a step as a survey views it: every view shows
// what the walk kept of that very directory (nothing of the one viewed
// before it) and its DOS path, a name with a control by its alias.
TEST(DosTreeTest, AWalkOfRememberedDirectoriesShowsEachAsTheWalkKeptIt) {
  TempDrive drive;
  const std::string odd = "odd\x1bname";
  const std::vector<std::string> dirs = {"a",       "a/wide", "a/wide/x", "a/wide/x/y",     "a/few",
                                         "a/empty", "b",      "b/" + odd, "b/" + odd + "/z"};
  for (const std::string& dir : dirs) drive.mkdir(dir);
  for (int i = 0; i < 40; ++i) drive.write("a/wide/file with a long name " + std::to_string(i));
  drive.write("a/few/f");
  drive.write("b/" + odd + "/z/g");
  std::vector<std::string> by_depth = dirs;
  std::sort(by_depth.begin(), by_depth.end(), [](const std::string& l, const std::string& r) {
    return std::count(l.begin(), l.end(), '/') > std::count(r.begin(), r.end(), '/');
  });
  for (const std::string& dir : by_depth) drive.settle(dir);
  drive.settle_all();
  struct stat st;
  ASSERT_EQ(::stat(drive.path("a").c_str(), &st), 0);
  auto memory = std::make_shared<DirectoryMemory>(st.st_dev);
  for (const std::string& dir : dirs) remember_walked(*memory, drive.path(dir));
  memory->seal();
  DosTree& tree = drive.dos().tree();
  tree.recall_from(memory);
  for (int round = 0; round < 2; ++round) {
    for (const std::string& dir : dirs) {
      SCOPED_TRACE(dir);
      std::vector<std::string> components;
      std::string expected_path = "C:\\";
      for (const auto& part : std::filesystem::path(dir)) {
        components.push_back(upper_case(dos_name(part.string())));
        expected_path += dos_name(part.string()) + "\\";
      }
      std::vector<std::string> expected = {"seen"};
      for (const auto& entry : std::filesystem::directory_iterator(drive.path(dir))) {
        expected.push_back(entry.path().filename().string());
      }
      std::sort(expected.begin(), expected.end());
      tree.begin_step(true);
      std::vector<std::string> first;
      const DosTree::View quick =
          tree.view_directory(components, nullptr, DosTree::Look::kWhenViewedAgain);
      ASSERT_TRUE(quick.valid());
      tree.read_entries(quick, [&](std::string_view name, unsigned char) {
        first.emplace_back(name);
        return true;
      });
      std::sort(first.begin(), first.end());
      EXPECT_EQ(first, expected);
      std::string dos_path;
      const DosTree::View view = tree.view_directory(components, &dos_path);
      ASSERT_TRUE(view.valid() && view.remembered);
      std::vector<std::string> names;
      tree.read_entries(view, [&](std::string_view name, unsigned char) {
        names.emplace_back(name);
        return true;
      });
      tree.end_step();
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, expected);
      EXPECT_EQ(dos_path, expected_path);
    }
  }
}

// Within a step that promises to view its directory again, a view that may
// wait for that look hands out the walk's entries of the directory before
// any look; the view that follows makes the one look and decides: the
// walk's entries where nothing changed, the disk's where anything did. Such
// a first view never serves a path below it, and outside such a step, or
// without the promise, every view looks first.
TEST(DosTreeTest, AViewThatWaitsForTheNextLooksOnceInAStepThatViewsAgain) {
  struct Case {
    const char* what;
    bool in_step;
    bool promised;
    std::function<void(TempDrive&)> change;  // between the two views
    std::vector<std::string> components;     // of the second view
    std::vector<std::string> first;          // what the first view shows
    std::vector<std::string> second;
    size_t looks;  // at a/B, over both views
  };
  const std::vector<std::string> walked = {"f", "seen", "sub"};
  const std::vector<Case> cases = {
      {"unchanged", true, true, [](TempDrive&) {}, {"A", "B"}, walked, walked, 1},
      {"a file added",
       true,
       true,
       [](TempDrive& drive) { drive.write("a/B/g"); },
       {"A", "B"},
       walked,
       {"f", "g", "sub"},
       1},
      {"replaced",
       true,
       true,
       [](TempDrive& drive) {
         ASSERT_EQ(::rename(drive.path("a/B").c_str(), drive.path("a/OLD").c_str()), 0);
         drive.mkdir("a/B");
       },
       {"A", "B"},
       walked,
       {},
       1},
      // A case twin that wins SUB's name now: only the disk's entries of
      // B can show it.
      {"a path below it",
       true,
       true,
       [](TempDrive& drive) {
         drive.mkdir("a/B/SUB");
         drive.write("a/B/SUB/twin");
       },
       {"A", "B", "SUB"},
       walked,
       {"twin"},
       1},
      {"no promise", true, false, [](TempDrive&) {}, {"A", "B"}, walked, walked, 2},
      {"no step", false, true, [](TempDrive&) {}, {"A", "B"}, walked, walked, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HookedFileSystem files;
    TempDrive drive(&files);
    recall_walked_tree(drive, {"a", "a/B"});
    DosTree& tree = drive.dos().tree();
    viewed(tree, {"A"});
    const size_t before = files.calls().size();
    if (c.in_step) tree.begin_step(c.promised);
    std::vector<std::string> first;
    const DosTree::View view =
        tree.view_directory({"A", "B"}, nullptr, DosTree::Look::kWhenViewedAgain);
    ASSERT_TRUE(view.valid());
    EXPECT_EQ(view.unconfirmed, c.in_step && c.promised && c.looks == 1);
    tree.read_entries(view, [&](std::string_view name, unsigned char) {
      first.emplace_back(name);
      return true;
    });
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, c.first);
    c.change(drive);
    EXPECT_EQ(viewed(tree, c.components), c.second);
    if (c.in_step) tree.end_step();
    size_t looks = 0;
    for (size_t i = before; i < files.calls().size(); ++i) {
      const HookedFileSystem::Seen& call = files.calls()[i];
      if (call.call == "identify_at" && call.name == "a/B") ++looks;
    }
    EXPECT_EQ(looks, c.looks);
  }
}

// A directory the walk only named (it kept nothing of it) is read as it is
// now, through one open of its whole host path that follows no link, and
// not looked at first; where the host has no such open, the tree opens it
// level by level. Either way its entries are those on the disk.
TEST(DosTreeTest, AViewOfADirectoryTheWalkOnlyNamedReadsItNow) {
  for (const bool beneath : {true, false}) {
    SCOPED_TRACE(beneath ? "one open" : "level by level");
    HookedFileSystem files;
    files.opens_beneath = beneath;
    TempDrive drive(&files);
    recall_walked_tree(drive, {"a"});
    DosTree& tree = drive.dos().tree();
    ASSERT_EQ(viewed(tree, {"A"}), (std::vector<std::string>{"B", "seen"}));
    const size_t before = files.calls().size();
    EXPECT_EQ(viewed(tree, {"A", "B"}), (std::vector<std::string>{"f", "sub"}));
    size_t looks = 0;
    size_t opens = 0;
    for (size_t i = before; i < files.calls().size(); ++i) {
      const HookedFileSystem::Seen& call = files.calls()[i];
      if (call.call == "identify_at" && call.name == "a/B") ++looks;
      if (call.call == "open_directory_beneath" && call.name == "a/B") ++opens;
    }
    EXPECT_EQ(looks, 0u);
    EXPECT_EQ(opens, 1u);
    // Looked at again, it is the directory read just now.
    drive.write("a/B/g");
    EXPECT_EQ(viewed(tree, {"A", "B"}), (std::vector<std::string>{"f", "g", "sub"}));
  }
}

// Trees read the drive's root each on its own, also in the middle of another
// tree's reading of it.
TEST(DosTreeTest, TreesReadTheRootEachOnItsOwn) {
  TempDrive drive;
  constexpr int kEntries = 5000;  // more than one read of the kernel's
  for (int i = 0; i < kEntries; ++i) {
    std::string name = "file-with-a-longish-name-";
    name += std::to_string(i);
    drive.write(name);
  }
  DosTree other(drive.files(), drive.dos().drive());
  const int fd = drive.dos().tree().open_directory({});
  ASSERT_GE(fd, 0);
  size_t seen = 0;
  drive.dos().tree().read_entries(fd, [&](std::string_view, unsigned char) {
    if (seen++ == 0) {
      other.read_entries(other.open_directory({}),
                         [](std::string_view, unsigned char) { return true; });
    }
    return true;
  });
  EXPECT_EQ(seen, static_cast<size_t>(kEntries));
}

TEST(DosTreeTest, StartsOverOnANewDrive) {
  LinuxFileSystem files;
  DosDrive dos(files);
  auto first = std::make_unique<TempDrive>();
  first->mkdir("A");
  first->install(dos);
  ASSERT_NE(reached(dos.tree(), {"A"}), "");
  first.reset();
  TempDrive second;
  second.mkdir("B");
  second.install(dos);
  EXPECT_EQ(reached(dos.tree(), {"A"}), "");
  EXPECT_EQ(reached(dos.tree(), {"B"}), "C:\\B\\");
}

}  // namespace
}  // namespace voidscan
