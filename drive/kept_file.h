// An open file kept after its use for the next open of the same name: a file
// the run opens once for every directory (the listing of one directory, the
// report) is opened once. It is handed back only while the name still leads
// to that very file, so that it is the file a fresh open would give.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string_view>
#include <utility>

#include "host/unique_fd.h"

namespace voidscan {

class DosDrive;
class DosTree;

struct KeptFile {
  UniqueFd fd;
  dev_t device = 0;  // the file's identity, as it was opened
  ino_t inode = 0;

  void keep(UniqueFd file, dev_t file_device, ino_t file_inode) {
    fd = std::move(file);
    device = file_device;
    inode = file_inode;
  }

  // Whether a file is kept and `name` of `dir` (last returned by the tree's
  // open_directory) leads to it by the directory's entries as they are now.
  bool still_named(DosTree& tree, int dir, std::string_view name) const;

  // Whether `st` is the status of the kept file (of its entry or of itself).
  bool is(const struct stat& st) const { return st.st_dev == device && st.st_ino == inode; }

  // Whether the kept file may be written again for `name` of `dir` (last
  // returned by the tree's open_directory): the name leads to it by the
  // directory's entries as they are now, and it is still the file kept and
  // may still be written in place on `dos`. Where `name` is the host name of
  // the entry it answers to whatever else `dir` holds
  // (DosTree::answers_as_itself), one look at that entry settles both; else
  // the directory's entries and the open file are looked at. `st` receives
  // the file's status.
  bool writable_again(DosDrive& dos, DosTree& tree, int dir, std::string_view name,
                      struct stat& st) const;
};

}  // namespace voidscan
