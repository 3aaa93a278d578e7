// The file a run appends its removal records to: named by the user
// (VOIDSCAN_JOURNAL), anywhere, opened once for appending and never through
// a symbolic link, each record written with one write so that no two runs
// interleave inside a line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/unique_fd.h"

namespace voidscan {

class HostFileSystem;

// VOIDSCAN_JOURNAL when set and not empty.
std::optional<std::string> journal_path_from_environment();

class JournalFile {
 public:
  explicit JournalFile(HostFileSystem& files) : files_(files) {}

  // Opens (creating it 0600) `path` for appending, relative paths from the
  // current directory, a symbolic link in the last place refused. 0 or the
  // errno.
  int open(const std::string& path);
  bool is_open() const { return fd_.valid(); }

  // Whether `path` names, in the open directory `root_fd` (the drive's
  // root), one of the files the program keeps there, in any letter case: a
  // work file would be written, read back and deleted as the run's own, the
  // report written over by Test mode, the protection list read by Delete
  // mode.
  bool names_a_program_file_in(const std::string& path, int root_fd) const;

  // Appends `line` with one write. 0, or the errno (ENOSPC for a write that
  // took only part of it).
  int append(std::string_view line);

  // fsync(2), then close. 0 or the errno; closed either way.
  int finish();

 private:
  HostFileSystem& files_;
  UniqueFd fd_;
};

}  // namespace voidscan
