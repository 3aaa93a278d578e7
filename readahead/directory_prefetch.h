// Reads the directories of the candidate list ahead of pass 2, on a thread of
// the read-ahead engine with a DOS tree of its own, so that the pass finds
// each directory already open and read when it reaches it. Nothing read
// ahead decides anything: the pass's own tree takes a directory over only
// after checking that the name leads to that very directory now, and uses
// its entries only while the directory's stamps show it unchanged since they
// were read.
#pragma once

#include <stddef.h>

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/dos_path.h"
#include "drive/dos_tree.h"
#include "host/unique_fd.h"
#include "readahead/read_ahead.h"

namespace voidscan {

class HostFileSystem;

class DirectoryPrefetch final : private ReadAhead::Plan {
 public:
  // Starts reading ahead along the candidate list `list_name` (a DOS file
  // name), read through `fs`, for the pass's tree `served`. Does nothing on
  // a machine with one processor, or when the list cannot be opened, is not
  // the file `list_file` (device and inode) the pass reads, or the thread
  // cannot start.
  DirectoryPrefetch(HostFileSystem& fs, const std::string& list_name, DosTree& served,
                    std::optional<std::pair<dev_t, ino_t>> list_file = std::nullopt);
  ~DirectoryPrefetch();  // stops the thread and waits for it
  DirectoryPrefetch(const DirectoryPrefetch&) = delete;
  DirectoryPrefetch& operator=(const DirectoryPrefetch&) = delete;

  // The pass has reached line `index` (from 0) of the list, `candidate`:
  // offers the served tree the directory read ahead for that very line, if
  // it is ready, and takes the descriptors the tree has let go of, for the
  // thread to close. True when a directory was offered.
  bool reached(size_t index, std::string_view candidate);

  bool running() const { return engine_ && engine_->active(); }

  // How many lines have been read ahead and wait for the pass.
  size_t ready_count();

 private:
  // How far the thread may run ahead of the pass, in candidates.
  static constexpr size_t kAhead = 32;
  // How far ahead of the pass it starts again once it fell behind.
  static constexpr size_t kCatchUp = 8;

  struct Ready : ReadAhead::Reading {
    size_t index = 0;
    std::string candidate;
    DosTree::Prefetched level;
  };

  bool claim(ReadAhead::Task& task) override;
  void read(ReadAhead::Task& task) override;
  bool finish(ReadAhead::Task& task, bool failed) override;
  bool next_line(std::string& line);
  bool has_data();

  HostFileSystem& fs_;
  DosTree& served_;
  UniqueFd list_;

  // The pass's own: what its tree let go of, and the readings it has used
  // or passed, on their way back to the thread.
  DosTree::Retired retired_;
  std::vector<std::unique_ptr<Ready>> passed_;
  std::unique_ptr<Ready> spent_;

  // The thread's own: its tree, its reading of the list (by the same line
  // rules as the pass's), and what it closes and frees for the pass.
  DosTree tree_;
  std::string block_;
  size_t block_pos_ = 0;
  off_t read_at_ = 0;
  bool list_ended_ = false;
  std::string line_;
  // The line's pattern, split: both keep their room from line to line.
  std::string pattern_;
  DosPath split_;
  DosTree::Retired closing_;
  std::vector<std::unique_ptr<Ready>> freeing_;
  std::unique_ptr<ReadAhead::Reading> dropped_;  // read too late, closed off the lock

  // Guarded by the engine's lock.
  std::deque<std::unique_ptr<Ready>> ready_;  // by index
  DosTree::Retired to_close_;
  std::vector<std::unique_ptr<Ready>> to_free_;
  size_t wanted_ = 0;                // the first line the pass has not taken yet
  size_t next_index_ = 0;            // the next line the thread reads
  size_t resume_at_ = 0;             // the first line worth reading after falling behind
  bool ended_ = false;               // the thread has read the whole list
  std::optional<ReadAhead> engine_;  // last: its thread uses the rest
};

}  // namespace voidscan
