/*
 * Turns each removal into one journal line and carries the first write error, as an errno value,
 * from the call that met it to one that may end the run. The expected order is ready(), the
 * removal, removed(), and finish() last. Paths that call fatal_error() set finished_ first, so a
 * finish() during the shutdown returns at once instead of reporting again.
 */
#include "system/removal_journal.h"

#include <errno.h>

#include <utility>

#include "console/termination.h"
#include "dos/error_numbers.h"
#include "drive/dos_tree.h"
#include "host/host_errors.h"
#include "system/directory_record.h"

namespace voidscan {

RemovalJournal::RemovalJournal(HostFileSystem& files, std::string path, std::string drive_root,
                               int64_t started_ns)
    : file_(files),
      path_(std::move(path)),
      drive_root_(std::move(drive_root)),
      started_ns_(started_ns) {}

std::string RemovalJournal::journal_subject() const { return "VOIDSCAN_JOURNAL " + path_; }

void RemovalJournal::refuse_a_work_file_name(int root_fd) {
  if (!file_.names_a_program_file_in(path_, root_fd)) return;
  finished_ = true;
  fatal_error(err::kPathFileAccessError, journal_subject());
}

void RemovalJournal::ready(DosTree* tree) {
  if (failed_errno_ != 0) {
    // Reported here, once: the end of the run has nothing more to say.
    (void)file_.finish();
    finished_ = true;
    fatal_error(error_number_for(failed_errno_, HostAction::Write), journal_subject());
  }
  if (file_.is_open()) return;
  int error = file_.open(path_);
  // EMFILE and ENFILE mean that no descriptor is free, so the tree gives up its own and the open
  // is tried once more. Without a tree the first error stands.
  if ((error == EMFILE || error == ENFILE) && tree != nullptr) {
    tree->clear();
    error = file_.open(path_);
  }
  if (error != 0) {
    failed_errno_ = error;
    finished_ = true;
    fatal_error(error_number_for(error, HostAction::OpenWrite), journal_subject());
  }
}

void RemovalJournal::removed(const std::string& dos_path, const std::string& host_path,
                             const DirectoryAttributes& attributes, int64_t parent_mtime_ns) {
  DirectoryRecord record;
  record.dos_path = dos_path;
  record.path = host_path;
  record.attributes = attributes;
  record.removed_ns = wall_clock_ns();
  record.parent_mtime_ns = parent_mtime_ns;
  record.run_started_ns = started_ns_;
  record.drive_root = drive_root_;
  // After one failed append nothing more is written, so failed_errno_ keeps the original cause.
  if (failed_errno_ != 0) return;
  if (const int error = file_.append(record_line(record))) failed_errno_ = error;
}

void RemovalJournal::finish() {
  if (finished_) return;
  finished_ = true;
  const int error = file_.finish();
  // An earlier append error wins over one from closing, but the file is finished in both cases.
  if (failed_errno_ == 0) failed_errno_ = error;
  if (failed_errno_ != 0)
    fatal_error(error_number_for(failed_errno_, HostAction::Write), journal_subject());
}

}  // namespace voidscan
