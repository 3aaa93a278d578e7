/*
 * Decides whether a kept file can be used again, comparing its recorded identity with the
 * directory's entry or the open descriptor's present status.
 */
#include "platform/kept_file.h"

#include "platform/dos_drive.h"
#include "platform/written_file.h"

namespace voidscan {

bool KeptFile::still_named(DosTree& tree, int dir, std::string_view name) const {
  return fd.valid() && tree.names_file(dir, name, inode);
}

bool KeptFile::writable_still(DosDrive& dos, struct stat& st) const {
  return dos.files().stat_open(fd.get(), &st) == 0 && is(st) && writable_in_place(dos, fd.get());
}

}  // namespace voidscan
