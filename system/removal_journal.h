// The run's journal of removals: when the user names a file
// (VOIDSCAN_JOURNAL), every directory that Delete or Interactive mode
// removes is appended to it as one record line, written right after the
// rmdir, from what the program saw of that very directory through the
// descriptor it held. A journal that cannot be opened or written stops the
// run before the next removal, with its error.
#pragma once

#include <cstdint>
#include <string>

#include "host/directory_attributes.h"
#include "host/journal_file.h"

namespace voidscan {

class DosTree;
class HostFileSystem;

class RemovalJournal {
 public:
  // The journal `path` of a run started at `started_ns` on the drive whose
  // root is `drive_root`. Nothing is opened yet.
  RemovalJournal(HostFileSystem& files, std::string path, std::string drive_root,
                 int64_t started_ns);

  // At the start of a run, before any work file is made: a journal named
  // like a work file, the report or the protection list in the drive's root
  // (`root_fd`) ends the run with "Path/File access error", the file
  // untouched.
  void refuse_a_work_file_name(int root_fd);

  // Before a removal: the file is open (opened now, the first time, making
  // room among the descriptors `tree` keeps only to save time when none is
  // free), and every record so far was written. Otherwise the run ends with
  // the error.
  void ready(DosTree* tree = nullptr);

  // The record of a directory just removed: its DOS path, its host path
  // below the root, what it was, and the modification time its parent had
  // right before. A write that fails is kept for ready() and finish(), so
  // that the removal's outcome is still shown.
  void removed(const std::string& dos_path, const std::string& host_path,
               const DirectoryAttributes& attributes, int64_t parent_mtime_ns);

  // At the end of the run: the file synced and closed; a failure now, or one
  // kept from before, ends the run with its error. Once only.
  void finish();

 private:
  // What the end's line on standard error names for a failure of the file.
  std::string journal_subject() const;

  JournalFile file_;
  std::string path_;
  std::string drive_root_;
  int64_t started_ns_;
  int failed_errno_ = 0;  // the first write that failed
  bool finished_ = false;
};

}  // namespace voidscan
