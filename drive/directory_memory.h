// What a walk of the drive saw of the directories it read: each one's
// entries as one complete read from its start found them, with the stamps the
// directory had before that read. A later look at a directory that has the
// same inode and the same stamps, under the coarse-clock rule of
// ReadingStamps, may take these entries instead of reading the directory
// again: it is the rule by which a DOS tree trusts its own tables, carried
// from the walk that read a directory to whatever looks at it next.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/reading_stamps.h"

namespace voidscan {

class DirectoryMemory {
 public:
  // The entries of one directory, in the order the host gave them, as they
  // are handed to remember().
  class Entries {
   public:
    void add(std::string_view name, unsigned char type, uint64_t inode);
    void clear() {
      bytes_.clear();
      count_ = 0;
      last_inode_ = 0;
      lost_ = false;
    }
    size_t size() const { return bytes_.size(); }

   private:
    friend class DirectoryMemory;
    std::string bytes_;
    size_t count_ = 0;
    uint64_t last_inode_ = 0;  // each entry's inode is kept as its distance from this
    bool lost_ = false;        // memory ran short while they were added, or a type did not fit
  };

  // Remembers directories of the file system `device`, in at most about
  // `budget` bytes, its index included; past that it remembers nothing more.
  explicit DirectoryMemory(dev_t device, size_t budget = kDefaultBudget);

  // About a million directories of a usual tree (a few short names each),
  // with room beside it for the rest of the program under 64 MiB.
  static constexpr size_t kDefaultBudget = size_t{58} << 20;

  // Keeps `entries`, read completely from the start of the directory `inode`
  // that had `stamps` before the read began. Nothing is kept of a directory
  // whose stamps are not trusted, nor once the budget is spent. Any number
  // of threads may remember at once.
  void remember(ino_t inode, const ReadingStamps& stamps, const Entries& entries);

  // One thread's room for what it remembers: the entries are copied into a
  // chunk of its own, and the records that make them found are handed over a
  // few at a time, so that threads remembering at once seldom meet at the
  // lock. What is not handed over before the memory is sealed is never
  // found. Used by one thread at a time.
  class Writer {
   public:
    explicit Writer(DirectoryMemory& memory) : memory_(memory) {}
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // As DirectoryMemory::remember, found once handed over.
    void remember(ino_t inode, const ReadingStamps& stamps, const Entries& entries);
    // What this writer remembered so far can be found from now on.
    void hand_over();

   private:
    DirectoryMemory& memory_;
    char* room_ = nullptr;  // in the chunk of its own
    size_t left_ = 0;       // bytes free there
    uint32_t chunk_ = 0;
    size_t offset_ = 0;
    size_t pending_ = 0;  // records written there and not handed over yet
    // Chunks of directories wider than a chunk, each holding one, not
    // handed over yet.
    std::vector<uint32_t> wide_;
  };

  // Whether the budget is spent: nothing more would be kept.
  bool full() const {
    std::lock_guard<std::mutex> hold(lock_);
    return full_ || sealed_;
  }

  // No more is remembered; what was can be recalled from now on, by any
  // number of threads at once.
  void seal();

  class Records;

  // What is remembered of the directory `inode` of `device`, found by one
  // look-up: a caller that asks several things of one directory asks them
  // of that. Valid while the memory lives; empty before it is sealed.
  Records records_of(dev_t device, ino_t inode) const;

  // Calls `visit` with each entry remembered of the directory `inode` of
  // `device` when that directory had exactly the stamps `mtime` and `ctime`
  // it has now; false, having called nothing, when none was.
  template <typename Visit>
  bool recall(dev_t device, ino_t inode, const timespec& mtime, const timespec& ctime,
              Visit&& visit) const;

  // The same, calling `count` with the number of entries first, so that
  // room for them can be made at once.
  template <typename Count, typename Visit>
  bool recall(dev_t device, ino_t inode, const timespec& mtime, const timespec& ctime,
              Count&& count, Visit&& visit) const;

  // The one record kept of the directory `inode` of `device`, whatever
  // stamps it has now: `mtime` and `ctime` receive the stamps it had before
  // that read, `count` and `visit` are called as recall() calls them. False,
  // having called nothing, when there is no record or more than one. What
  // it hands out stands for the directory only once a look at it finds
  // these very stamps.
  template <typename Count, typename Visit>
  bool recall_sole(dev_t device, ino_t inode, timespec& mtime, timespec& ctime, Count&& count,
                   Visit&& visit) const;

  // Whether anything is remembered of the directory `inode` of `device`,
  // whatever stamps it had: where nothing is, no look at the directory can
  // make recall() serve.
  bool holds(dev_t device, ino_t inode) const;

  // A look-up of the directory `inode` is likely to follow soon (a walk in
  // preorder reaches the subdirectories of the one it just took): where it
  // would find its records is fetched ahead, so that it waits less on the
  // memory. Changes nothing; any number of threads may call it once sealed.
  void prefetch(ino_t inode) const;

  size_t directories() const { return directories_; }
  size_t bytes() const { return used_; }

 private:
  // A directory's record lies in a chunk, where its writer put it: its inode,
  // the stamps it had before the read (mtime as its distance from the first
  // mtime the memory kept, ctime as its distance from mtime), the entries'
  // length and number, the entries. Every number is kept in seven-bit
  // groups, low first, so that a usual directory takes a few bytes beside
  // its names.
  struct Header {
    uint64_t inode = 0;
    int64_t mtime = 0;  // nanoseconds since the epoch
    int64_t ctime = 0;
    size_t length = 0;  // of the entries
    size_t count = 0;   // of entries
  };
  // Where a record lies: its chunk in the top bits, its offset below.
  // Chunks are small enough that what the writers at work have not filled
  // yet is a small part of the budget.
  static constexpr unsigned kOffsetBits = 18;
  static constexpr size_t kChunk = size_t{1} << kOffsetBits;
  static constexpr size_t kMaxChunks = size_t{1} << (32 - kOffsetBits);
  // What the index costs per record handed over: four bytes of place and
  // one of tag, seven places for every five records.
  static constexpr size_t kIndexShare = 7;

  // The header of the record of `entries`, read with `stamps`, and the room
  // the record takes; false where nothing may be kept of them.
  bool prepare(ino_t inode, const ReadingStamps& stamps, const Entries& entries, Header& header,
               size_t& need);
  char* put_header(char* at, const Header& header) const;
  // The header of the record at `place`, and where its entries begin.
  const char* header_at(uint32_t place, Header& header) const;
  uint64_t inode_at(uint32_t place) const;
  // A chunk of `size` bytes for a writer of its own; false once sealed or
  // past the budget.
  bool take_chunk(size_t size, uint32_t& chunk, char*& room);
  // Makes the records written up to `end` in `chunk` found once sealed,
  // `records` of them since the last time, if the budget has room for their
  // share of the index; under the lock.
  void hand_over_locked(uint32_t chunk, size_t end, size_t records);
  // The index's first place for `inode`, and the tag a place of it holds.
  size_t slot_of(uint64_t inode) const;
  static uint8_t tag_of(uint64_t inode);
  size_t next_slot(size_t slot) const { return slot + 1 == index_.size() ? 0 : slot + 1; }
  static void next_entry(std::string_view& bytes, unsigned char& type, uint64_t& inode,
                         std::string_view& name);

  mutable std::mutex lock_;  // over what writers hand over, the chunks and seal()
  dev_t device_;
  size_t budget_;
  size_t used_ = 0;
  bool full_ = false;
  std::atomic<bool> sealed_ = false;
  size_t directories_ = 0;
  // The mtime the others are kept as distances from: the first one kept.
  static constexpr int64_t kNoMtime = INT64_MIN;
  std::atomic<int64_t> first_mtime_ = kNoMtime;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::vector<size_t> chunk_sizes_;
  // How far each chunk holds records handed over.
  std::vector<size_t> handed_;
  // Once sealed: the place of each record plus one (0 for a free slot),
  // at its inode's slot or the next free one after it, and beside each a
  // tag of the inode, so that a look-up reads a record only where the tag
  // agrees. Empty where there was no room for it: nothing is found then.
  std::vector<uint32_t> index_;
  std::vector<uint8_t> tags_;
  // What remember() remembers through; last, so that it goes first.
  std::mutex own_lock_;
  Writer own_{*this};
};

// The records of one directory, as DirectoryMemory::records_of found them.
class DirectoryMemory::Records {
 public:
  Records() = default;

  // Whether anything is remembered of the directory, whatever its stamps.
  bool any() const { return count_ > 0; }

  // As DirectoryMemory::recall, for this directory.
  template <typename Count, typename Visit>
  bool recall(const timespec& mtime, const timespec& ctime, Count&& count, Visit&& visit) const {
    std::string_view bytes;
    size_t entries = 0;
    if (!find(mtime, ctime, bytes, entries)) return false;
    count(entries);
    uint64_t entry_inode = 0;
    while (!bytes.empty()) {
      unsigned char type;
      std::string_view name;
      next_entry(bytes, type, entry_inode, name);
      visit(name, type, entry_inode);
    }
    return true;
  }

  // As DirectoryMemory::recall_sole, for this directory.
  template <typename Count, typename Visit>
  bool recall_sole(timespec& mtime, timespec& ctime, Count&& count, Visit&& visit) const {
    if (!sole_stamps(mtime, ctime)) return false;
    return recall(mtime, ctime, count, visit);
  }

 private:
  friend class DirectoryMemory;
  // The entries of the record read with these stamps, and how many they are.
  bool find(const timespec& mtime, const timespec& ctime, std::string_view& bytes,
            size_t& entries) const;
  // The stamps of the one record; false where there is none or several.
  bool sole_stamps(timespec& mtime, timespec& ctime) const;

  const DirectoryMemory* memory_ = nullptr;
  uint64_t inode_ = 0;
  size_t slot_ = 0;     // of the first of `count_` records of the inode
  uint32_t place_ = 0;  // of that first one
  size_t count_ = 0;
};

template <typename Visit>
bool DirectoryMemory::recall(dev_t device, ino_t inode, const timespec& mtime,
                             const timespec& ctime, Visit&& visit) const {
  return recall(
      device, inode, mtime, ctime, [](size_t) {}, visit);
}

template <typename Count, typename Visit>
bool DirectoryMemory::recall(dev_t device, ino_t inode, const timespec& mtime,
                             const timespec& ctime, Count&& count, Visit&& visit) const {
  return records_of(device, inode).recall(mtime, ctime, count, visit);
}

template <typename Count, typename Visit>
bool DirectoryMemory::recall_sole(dev_t device, ino_t inode, timespec& mtime, timespec& ctime,
                                  Count&& count, Visit&& visit) const {
  return records_of(device, inode).recall_sole(mtime, ctime, count, visit);
}

}  // namespace voidscan
