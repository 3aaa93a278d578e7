#include "drive/kept_file.h"

#include <string>

#include "drive/dos_drive.h"
#include "drive/dos_tree.h"
#include "drive/written_file.h"
#include "host/file_identity.h"

namespace voidscan {

bool KeptFile::still_named(DosTree& tree, int dir, std::string_view name) const {
  return fd.valid() && tree.names_file(dir, name, inode);
}

namespace {

// The status the callers of a kept file use, made from one look at it.
void status_from(const Identity& id, struct stat& st) {
  st = {};
  st.st_dev = id.device;
  st.st_ino = id.inode;
  st.st_mode = id.mode;
  st.st_nlink = id.links;
  st.st_uid = id.owner;
  st.st_size = id.size;
  st.st_mtim = id.mtime;
  st.st_ctim = id.ctime;
}

}  // namespace

bool KeptFile::writable_again(DosDrive& dos, DosTree& tree, int dir, std::string_view name,
                              struct stat& st) const {
  if (!fd.valid()) return false;
  const auto kept = [&](const Identity& id) { return id.device == device && id.inode == inode; };
  Identity id;
  // The entry itself, never through a link: a link, or a file mounted over
  // the name, is another file than the one kept.
  bool found = DosTree::answers_as_itself(name) &&
               dos.files().identify_at(dir, std::string(name).c_str(), id) && kept(id);
  // Else the open file, once the directory's entries show the name leading
  // to it. The kept file is taken up again for every directory, so the
  // status is made from that one look.
  if (!found)
    found = still_named(tree, dir, name) && dos.files().identify(fd.get(), id) && kept(id);
  if (!found || !writable_in_place(dos.drive(), id)) return false;
  status_from(id, st);
  return true;
}

}  // namespace voidscan
