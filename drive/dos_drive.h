// The drive as the DOS services use it: the host file system it lies on, the
// drive itself and the DOS tree cached over it. A run has one, and so has
// each test; whatever works on the drive is handed it, never reaches it
// through a global.
#pragma once

#include <utility>

#include "dos/dos_path.h"
#include "drive/dos_tree.h"
#include "drive/drive.h"
#include "drive/work_file_ledger.h"
#include "host/host_file_system.h"

namespace voidscan {

class DosDrive {
 public:
  explicit DosDrive(HostFileSystem& files) : files_(files), tree_(files, drive_) {}
  // The tree refers to the drive it holds: the object stays where it is.
  DosDrive(const DosDrive&) = delete;
  DosDrive& operator=(const DosDrive&) = delete;

  HostFileSystem& files() const { return files_; }
  const Drive& drive() const { return drive_; }
  DosTree& tree() { return tree_; }
  // The work files the run made on this drive, to be read back as its own.
  WorkFileLedger& work_files() { return work_files_; }
  // Room a search of the drive splits its path into, kept from one search
  // to the next: the survey searches every directory, and a path split into
  // room that is already there costs no allocation.
  DosPath& search_room() { return search_room_; }

  // Installs another drive; the DOS tree, which holds descriptors of the old
  // one, starts over.
  void set_drive(Drive&& drive) {
    tree_.clear();
    tree_.recall_from(nullptr);
    work_files_.clear();
    drive_ = std::move(drive);
  }

 private:
  HostFileSystem& files_;
  Drive drive_;
  DosTree tree_;
  WorkFileLedger work_files_;
  DosPath search_room_;
};

}  // namespace voidscan
