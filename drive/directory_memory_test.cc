#include "drive/directory_memory.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "testsupport/tick_stamps.h"

namespace voidscan {
namespace {

using Entry = std::tuple<std::string, unsigned char, uint64_t>;

std::vector<Entry> recalled(const DirectoryMemory& memory, dev_t device, ino_t inode,
                            const timespec& mtime, const timespec& ctime, bool* known = nullptr) {
  std::vector<Entry> out;
  // The count said first is the number of entries that follow.
  size_t counted = SIZE_MAX;
  const bool found = memory.recall(
      device, inode, mtime, ctime, [&](size_t count) { counted = count; },
      [&](std::string_view name, unsigned char type, uint64_t ino) {
        EXPECT_NE(counted, SIZE_MAX) << "the count comes before the entries";
        out.emplace_back(std::string(name), type, ino);
      });
  if (found) {
    EXPECT_EQ(counted, out.size());
  }
  if (known != nullptr) *known = found;
  return out;
}

timespec seconds_ago(long seconds, long nanoseconds = 0) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return timespec{now.tv_sec - seconds, nanoseconds};
}

// Names of every length the encoding has a form for, and bytes a line or
// path would not hold, come back as they went in, with their types and
// inodes: inodes that follow each other, go back, or jump to either end of
// their range. So do the stamps, whichever way and however far the change
// time lies from the modification time.
TEST(DirectoryMemoryTest, ADirectoryIsRecalledAsItWasRead) {
  const timespec m = seconds_ago(10, 5);
  const timespec c = seconds_ago(9, 7);
  const std::vector<Entry> entries = {
      {"a", DT_REG, 11},
      {std::string(127, 'x'), DT_DIR, 12},
      {std::string(128, 'y'), DT_LNK, 13},
      {std::string(255, 'z'), DT_UNKNOWN, 14},
      {std::string("new\nline\x1A\xFF", 11), DT_FIFO, 0xFFFFFFFFFFull},
      {"back", DT_WHT, 7},
      {"top", DT_SOCK, UINT64_MAX},
      {"zero", DT_REG, 0},
      {"half", DT_BLK, uint64_t{1} << 63},
      {"same", DT_CHR, uint64_t{1} << 63},
  };
  DirectoryMemory memory(3);
  DirectoryMemory::Entries read;
  for (const auto& [name, type, inode] : entries) read.add(name, type, inode);
  memory.remember(42, ReadingStamps::before_reading(42, m, c), read);
  DirectoryMemory::Entries none;
  memory.remember(43, ReadingStamps::before_reading(43, m, c), none);
  struct Stamps {
    const char* what;
    ino_t inode;
    timespec mtime;
    timespec ctime;
  };
  const std::vector<Stamps> stamps = {
      {"changed before it was modified", 44, c, m},
      {"changed long after", 45, timespec{-8'000'000'000, 999'999'999}, m},
      {"modified long after", 46, m, timespec{-8'000'000'000, 1}},
      {"inode at the end of the range", UINT64_MAX, m, m},
  };
  for (const Stamps& the : stamps) {
    DirectoryMemory::Entries one;
    one.add(the.what, DT_REG, the.inode / 2);
    memory.remember(the.inode, ReadingStamps::before_reading(the.inode, the.mtime, the.ctime), one);
  }
  // A type no host gives has no place: the directory is read again instead.
  DirectoryMemory::Entries odd;
  odd.add("odd", 16, 5);
  memory.remember(47, ReadingStamps::before_reading(47, m, c), odd);
  memory.seal();
  EXPECT_EQ(recalled(memory, 3, 42, m, c), entries);
  bool known = false;
  EXPECT_TRUE(recalled(memory, 3, 43, m, c, &known).empty());
  EXPECT_TRUE(known) << "an empty directory is remembered as one";
  for (const Stamps& the : stamps) {
    EXPECT_EQ(recalled(memory, 3, the.inode, the.mtime, the.ctime),
              (std::vector<Entry>{{the.what, DT_REG, the.inode / 2}}))
        << the.what;
    timespec mtime{};
    timespec ctime{};
    ASSERT_TRUE(
        memory.records_of(3, the.inode)
            .recall_sole(
                mtime, ctime, [](size_t) {}, [](std::string_view, unsigned char, uint64_t) {}))
        << the.what;
    EXPECT_EQ(mtime.tv_sec, the.mtime.tv_sec) << the.what;
    EXPECT_EQ(mtime.tv_nsec, the.mtime.tv_nsec) << the.what;
    EXPECT_EQ(ctime.tv_sec, the.ctime.tv_sec) << the.what;
    EXPECT_EQ(ctime.tv_nsec, the.ctime.tv_nsec) << the.what;
  }
  recalled(memory, 3, 47, m, c, &known);
  EXPECT_FALSE(known) << "a type past the host's";
}

// Anything but the very directory with the very stamps it was read with is
// unknown: the caller reads the directory as it is now.
TEST(DirectoryMemoryTest, NothingElseIsRecalled) {
  const timespec m = seconds_ago(10, 500);
  const timespec c = seconds_ago(10, 600);
  DirectoryMemory::Entries read;
  read.add("file", DT_REG, 5);
  struct Case {
    const char* what;
    dev_t device;
    ino_t inode;
    timespec mtime;
    timespec ctime;
  };
  const std::vector<Case> cases = {
      {"another file system", 4, 42, m, c},
      {"another inode", 3, 41, m, c},
      {"modified a nanosecond later", 3, 42, {m.tv_sec, m.tv_nsec + 1}, c},
      {"changed a second later", 3, 42, m, {c.tv_sec + 1, c.tv_nsec}},
  };
  DirectoryMemory memory(3);
  memory.remember(42, ReadingStamps::before_reading(42, m, c), read);
  bool known = true;
  recalled(memory, 3, 42, m, c, &known);
  EXPECT_FALSE(known) << "recalled before it was sealed";
  memory.seal();
  recalled(memory, 3, 42, m, c, &known);
  EXPECT_TRUE(known);
  for (const Case& the : cases) {
    recalled(memory, the.device, the.inode, the.mtime, the.ctime, &known);
    EXPECT_FALSE(known) << the.what;
  }
}

// Among many directories, some read twice with other stamps, each is found
// by its own inode and stamps, and an inode between them or past them is
// not found.
TEST(DirectoryMemoryTest, EachOfManyIsFoundByItsInodeAndStamps) {
  const timespec m = seconds_ago(20);
  const timespec later = seconds_ago(15);
  DirectoryMemory memory(3);
  const auto entries_of = [](ino_t inode) {
    DirectoryMemory::Entries read;
    read.add("of " + std::to_string(inode), DT_DIR, inode + 1);
    return read;
  };
  // Runs of neighbours, as a file system hands out inodes, and far ones.
  std::vector<ino_t> inodes;
  for (ino_t i = 0; i < 3000; ++i) inodes.push_back(1000 + 2 * i);
  for (ino_t i = 0; i < 300; ++i) inodes.push_back((ino_t{1} << 40) + i * 4096);
  for (auto it = inodes.rbegin(); it != inodes.rend(); ++it) {
    memory.remember(*it, ReadingStamps::before_reading(*it, m, m), entries_of(*it));
  }
  for (size_t i = 0; i < inodes.size(); i += 7) {
    memory.remember(inodes[i], ReadingStamps::before_reading(inodes[i], later, later),
                    entries_of(inodes[i] + 1));
  }
  memory.seal();
  for (size_t i = 0; i < inodes.size(); ++i) {
    const ino_t inode = inodes[i];
    SCOPED_TRACE(inode);
    const std::vector<Entry> first = recalled(memory, 3, inode, m, m);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(std::get<2>(first[0]), inode + 1);
    const std::vector<Entry> second = recalled(memory, 3, inode, later, later);
    EXPECT_EQ(second.size(), i % 7 == 0 ? 1u : 0u);
    if (!second.empty()) {
      EXPECT_EQ(std::get<2>(second[0]), inode + 2);
    }
    bool known = true;
    recalled(memory, 3, inode + 1, m, m, &known);
    EXPECT_FALSE(known);
  }
}

// A directory stamped in the tick its read began could change later in that
// tick without a new stamp; nothing is remembered of it, nor of anything
// once the budget is spent or the memory sealed.
TEST(DirectoryMemoryTest, WhatCouldBeStaleOrOverTheBudgetIsNotKept) {
  const timespec old = seconds_ago(10);
  DirectoryMemory::Entries read;
  read.add(std::string(200, 'n'), DT_REG, 1);
  DirectoryMemory memory(3, 2 << 20);  // a few chunks' worth
  timespec now{};
  memory.remember(1, stamps_in_the_tick_of_the_read(1, old, now), read);
  ino_t inode = 10;
  while (!memory.full()) {
    memory.remember(inode, ReadingStamps::before_reading(inode, old, old), read);
    ++inode;
  }
  const ino_t last_kept = inode - 2;
  memory.seal();
  EXPECT_LE(memory.bytes(), size_t{2} << 20);
  bool known = true;
  recalled(memory, 3, 1, old, now, &known);
  EXPECT_FALSE(known) << "stamped in the tick of its read";
  EXPECT_EQ(recalled(memory, 3, 10, old, old).size(), 1u);
  EXPECT_EQ(recalled(memory, 3, last_kept, old, old).size(), 1u);
  recalled(memory, 3, inode - 1, old, old, &known);
  EXPECT_FALSE(known) << "past the budget";
  memory.remember(inode, ReadingStamps::before_reading(inode, old, old), read);
  recalled(memory, 3, inode, old, old, &known);
  EXPECT_FALSE(known) << "after the seal";
}

// Threads that remember through writers of their own at once, next to
// remember() itself: each directory a writer handed over is found with its
// own entries, wide ones (wider than a chunk) included; what a writer had
// not handed over when the memory was sealed is never found; and the budget
// holds for all of them together.
TEST(DirectoryMemoryTest, WritersOfSeveralThreadsAreFoundOnceHandedOver) {
  const timespec m = seconds_ago(20);
  const auto entries_of = [](ino_t inode, size_t width) {
    DirectoryMemory::Entries read;
    read.add(std::string(width, static_cast<char>('a' + inode % 26)), DT_DIR, inode * 3);
    return read;
  };
  DirectoryMemory memory(3);
  constexpr int kThreads = 4;
  constexpr ino_t kEach = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      DirectoryMemory::Writer writer(memory);
      for (ino_t i = 0; i < kEach; ++i) {
        const ino_t inode = 1 + t * kEach + i;
        // Two of each thread's are wider than a chunk.
        const size_t width = i % 2500 == 2499 ? 255 : 1 + inode % 200;
        DirectoryMemory::Entries read = entries_of(inode, width);
        if (width == 255) {
          for (int n = 0; n < 4500; ++n) read.add(std::string(250, 'w'), DT_REG, n);
        }
        writer.remember(inode, ReadingStamps::before_reading(inode, m, m), read);
        if (i % 4 == 3) writer.hand_over();
      }
    });
  }
  for (ino_t inode = 100'000; inode < 100'500; ++inode) {
    memory.remember(inode, ReadingStamps::before_reading(inode, m, m), entries_of(inode, 7));
  }
  for (std::thread& thread : threads) thread.join();
  DirectoryMemory::Writer late(memory);
  late.remember(200'000, ReadingStamps::before_reading(200'000, m, m), entries_of(200'000, 5));
  memory.seal();
  late.hand_over();
  EXPECT_EQ(memory.directories(), kThreads * kEach + 500);
  for (ino_t inode = 1; inode <= kThreads * kEach; ++inode) {
    const std::vector<Entry> got = recalled(memory, 3, inode, m, m);
    ASSERT_FALSE(got.empty()) << inode;
    ASSERT_EQ(std::get<0>(got[0]).size(),
              (inode - 1) % kEach % 2500 == 2499 ? 255 : 1 + inode % 200)
        << inode;
    EXPECT_EQ(std::get<0>(got[0])[0], static_cast<char>('a' + inode % 26)) << inode;
    EXPECT_EQ(std::get<2>(got[0]), inode * 3) << inode;
  }
  EXPECT_EQ(recalled(memory, 3, 100'250, m, m).size(), 1u);
  bool known = true;
  recalled(memory, 3, 200'000, m, m, &known);
  EXPECT_FALSE(known) << "handed over after the seal";

  // A small budget: writers and remember() together stay within it.
  DirectoryMemory small(3, 3 << 20);
  {
    DirectoryMemory::Writer a(small);
    DirectoryMemory::Writer b(small);
    for (ino_t inode = 1; !small.full() && inode < 1'000'000; ++inode) {
      (inode % 2 == 0 ? a : b)
          .remember(inode, ReadingStamps::before_reading(inode, m, m), entries_of(inode, 200));
      small.remember(inode + 2'000'000, ReadingStamps::before_reading(inode, m, m),
                     entries_of(inode, 200));
      if (inode % 8 == 0) {
        a.hand_over();
        b.hand_over();
      }
    }
  }
  small.seal();
  EXPECT_TRUE(small.full());
  EXPECT_LE(small.bytes(), size_t{3} << 20);
  EXPECT_GT(small.directories(), 0u);

  // A writer that is done leaves what its chunk has left to the others: a
  // hundred writers in turn, each with a little, fit a small budget.
  DirectoryMemory turns(3, 3 << 20);
  for (ino_t inode = 1; inode <= 100; ++inode) {
    DirectoryMemory::Writer writer(turns);
    writer.remember(inode, ReadingStamps::before_reading(inode, m, m), entries_of(inode, 9));
  }
  turns.seal();
  for (ino_t inode = 1; inode <= 100; ++inode) {
    EXPECT_EQ(recalled(turns, 3, inode, m, m).size(), 1u) << inode;
  }
}

// What one look-up finds of a directory answers each question as the memory
// itself would: anything kept, the one record's stamps (none where the
// directory was read twice with other stamps), and the entries by stamps.
TEST(DirectoryMemoryTest, TheRecordsOfOneDirectoryAnswerAsTheMemory) {
  const timespec m = seconds_ago(30, 11);
  const timespec later = seconds_ago(25, 13);
  DirectoryMemory memory(3);
  const auto entries_of = [](const char* name) {
    DirectoryMemory::Entries read;
    read.add(name, DT_REG, 7);
    return read;
  };
  memory.remember(50, ReadingStamps::before_reading(50, m, m), entries_of("once"));
  memory.remember(60, ReadingStamps::before_reading(60, m, m), entries_of("first"));
  memory.remember(60, ReadingStamps::before_reading(60, later, later), entries_of("second"));
  memory.remember(61, ReadingStamps::before_reading(61, later, m), entries_of("neighbour"));
  EXPECT_FALSE(memory.records_of(3, 50).any()) << "before the seal";
  memory.seal();
  struct Case {
    const char* what;
    dev_t device;
    ino_t inode;
    bool any;
    const char* sole;  // the one record's entry, or nullptr
    const char* at_m;  // the entry recalled with stamps m, m
    const char* at_later;
  };
  const std::vector<Case> cases = {
      {"read once", 3, 50, true, "once", "once", nullptr},
      {"read twice", 3, 60, true, nullptr, "first", "second"},
      {"its mtime and ctime differ", 3, 61, true, "neighbour", nullptr, nullptr},
      {"never read", 3, 55, false, nullptr, nullptr, nullptr},
      {"another file system", 4, 50, false, nullptr, nullptr, nullptr},
  };
  const auto name_of = [](const DirectoryMemory::Records& records, const timespec& mtime,
                          const timespec& ctime) -> std::string {
    std::string name = "(none)";
    records.recall(
        mtime, ctime, [](size_t) {},
        [&](std::string_view n, unsigned char, uint64_t) { name = n; });
    return name;
  };
  for (const Case& the : cases) {
    SCOPED_TRACE(the.what);
    const DirectoryMemory::Records records = memory.records_of(the.device, the.inode);
    EXPECT_EQ(records.any(), the.any);
    EXPECT_EQ(records.any(), memory.holds(the.device, the.inode));
    timespec sole_m{};
    timespec sole_c{};
    std::string sole = "(none)";
    const bool one = records.recall_sole(
        sole_m, sole_c, [](size_t) {},
        [&](std::string_view n, unsigned char, uint64_t) { sole = n; });
    EXPECT_EQ(one, the.sole != nullptr);
    EXPECT_EQ(sole, the.sole != nullptr ? the.sole : "(none)");
    if (the.inode == 61 && one) {
      EXPECT_EQ(sole_m.tv_sec, later.tv_sec);
      EXPECT_EQ(sole_m.tv_nsec, later.tv_nsec);
      EXPECT_EQ(sole_c.tv_sec, m.tv_sec);
      EXPECT_EQ(sole_c.tv_nsec, m.tv_nsec);
      EXPECT_EQ(name_of(records, later, m), "neighbour");
    }
    EXPECT_EQ(name_of(records, m, m), the.at_m != nullptr ? the.at_m : "(none)");
    EXPECT_EQ(name_of(records, later, later), the.at_later != nullptr ? the.at_later : "(none)");
    // The memory's own answers are the same.
    EXPECT_EQ(recalled(memory, the.device, the.inode, m, m).size(), the.at_m != nullptr ? 1u : 0u);
  }
}

}  // namespace
}  // namespace voidscan
