// The work files the run made, by name: a work file is read back only while
// it is the very file the run made there or renamed to that name (same
// device and inode), never another that took the name meanwhile (between
// the deletion of one and the rename of the next onto its name, say). Each
// file recorded is held open, so that its inode cannot be freed and given
// to a file made later under the same name.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "host/file_identity.h"
#include "host/unique_fd.h"

namespace voidscan {

class WorkFileLedger {
 public:
  // `name`: the upper-cased name of a file of the drive's root; names that
  // are no work file's are never recorded.

  // The run made or wrote the file `id` under `name`; `pin` is a descriptor
  // of it (invalid where none could be had).
  void made(std::string_view name, const Identity& id, UniqueFd pin);
  // The run knows that no file of its own is under `name` any more (it
  // deleted it, or its interpreter left something else there).
  void gone(std::string_view name);
  // The run renamed its file `id` from `from` to `to`.
  void renamed(std::string_view from, std::string_view to, const Identity& id);

  // Whether the file `id`, found under `name`, may be read as the run's
  // own work file: the very file recorded, where one is; never after the
  // run has let go of the name; and, where the run has not dealt with the
  // name yet, whatever the ownership rule of the caller allows.
  bool vouches(std::string_view name, const Identity& id) const;

  // Whether the file of `device` and `inode` is the one recorded under
  // `name` already.
  bool records(std::string_view name, dev_t device, ino_t inode) const;

  // A new drive: nothing is known.
  void clear() { files_.clear(); }

 private:
  struct Entry {
    bool own = false;  // false: nothing of the run's own under the name
    Identity id;
    UniqueFd pin;
  };
  std::map<std::string, Entry, std::less<>> files_;
};

}  // namespace voidscan
