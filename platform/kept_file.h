// An open file kept after its use for the next open of the same name: a file
// the run opens once for every directory (the listing of one directory, the
// report) is opened once. It is handed back only while the name still leads
// to that very file, so that it is the file a fresh open would give.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string_view>
#include <utility>

#include "platform/unique_fd.h"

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

  // Whether the kept file, looked at now, is still the file kept and may
  // still be written in place on `dos`; `st` receives its status.
  bool writable_still(DosDrive& dos, struct stat& st) const;

  // The two above in one look, where it can be done by one: `name` is the
  // host name of the entry it answers to whatever else `dir` holds
  // (DosTree::answers_as_itself), and that entry, looked at now, is the
  // kept file and may be written in place. `st` receives its status. False
  // says only that this one look does not settle it.
  bool named_and_writable(DosDrive& dos, int dir, std::string_view name, struct stat& st) const;
};

}  // namespace voidscan
