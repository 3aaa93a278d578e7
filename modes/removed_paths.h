// The DOS paths at which this run removed a directory. Once a directory is
// gone, its path names nothing more in the run: a later line of the
// candidate list with that path, a path below it or a path above it can
// only stand for a directory other than the one it was listed for (a name
// that differs only in case from the one removed, or a directory that the
// run's own removals emptied), so the survey passes it over and the next
// run finds what then answers to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace voidscan {

class RemovedPaths {
 public:
  // The directory `directory` ("C:\A\B", upper case, as pass 2 forms it)
  // has been removed.
  void add(std::string_view directory);

  // Whether a line for `directory` is passed over: it is, lies below or lies
  // above a path at which a directory was removed (the drive's root aside).
  bool passes_over(std::string_view directory) const;

  bool empty() const { return removed_.empty(); }

 private:
  // 64-bit hashes of paths in one flat table: two paths that share a hash
  // only ever make a line be passed over, never a directory be removed.
  class HashSet {
   public:
    void insert(uint64_t hash);
    bool contains(uint64_t hash) const;
    bool empty() const { return count_ == 0; }

   private:
    std::vector<uint64_t> slots_;  // 0: free; a hash of 0 is kept as 1
    size_t count_ = 0;
  };
  HashSet removed_;  // the paths removed
  HashSet above_;    // every path above one removed
};

}  // namespace voidscan
