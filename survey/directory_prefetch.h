// Reads the directories of the candidate list ahead of pass 2, on a thread of
// its own with a DOS tree of its own, so that the pass finds each directory
// already open and read when it reaches it. Nothing read ahead decides
// anything: the pass's own tree takes a directory over only after checking
// that the name leads to that very directory now, and uses its entries only
// while the directory's stamps show it unchanged since they were read.
#pragma once

#include <stddef.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/dos_tree.h"
#include "platform/unique_fd.h"

namespace voidscan {

class DirectoryPrefetch {
 public:
  // Starts reading ahead along the candidate list `list_name` (a DOS file
  // name) for the pass's tree `served`. Does nothing on a machine with one
  // processor, or when the list cannot be opened or the thread cannot start.
  DirectoryPrefetch(const std::string& list_name, DosTree& served);
  ~DirectoryPrefetch();  // stops the thread and waits for it
  DirectoryPrefetch(const DirectoryPrefetch&) = delete;
  DirectoryPrefetch& operator=(const DirectoryPrefetch&) = delete;

  // The pass has reached line `index` (from 0) of the list, `candidate`:
  // offers the served tree the directory read ahead for that very line, if
  // it is ready, and takes the descriptors the tree has let go of, for the
  // thread to close. True when a directory was offered.
  bool reached(size_t index, std::string_view candidate);

  bool running() const { return thread_.joinable(); }

  // How many lines have been read ahead and wait for the pass.
  size_t ready_count();

 private:
  // How far the thread may run ahead of the pass, in candidates.
  static constexpr size_t kAhead = 32;
  // How far ahead of the pass it starts again once it fell behind.
  static constexpr size_t kCatchUp = 8;

  struct Ready {
    size_t index;
    std::string candidate;
    DosTree::Prefetched level;
  };

  void run();
  void read_ahead_along_the_list();
  bool next_line(std::string& line);
  bool has_data();

  DosTree& served_;
  UniqueFd list_;
  DosTree tree_;

  // The thread's reading of the list, by the same line rules as the pass's.
  std::string block_;
  size_t block_pos_ = 0;
  off_t read_at_ = 0;
  bool list_ended_ = false;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Ready> ready_;  // by index
  std::vector<UniqueFd> to_close_;
  size_t wanted_ = 0;      // the first line the pass has not taken yet
  size_t next_index_ = 0;  // the line the thread is at
  bool sleeping_ = false;  // it waits for the pass to catch up
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace voidscan
