// The one rule for every file the program writes in the drive (the work
// files, the report, the command interpreter's redirections): a file is
// written only while it is the program's own (own_file.h): a regular file
// of the drive's own file system and mount, not the root of a mount, owned
// by the effective user, with one link. Anything else in its place is never
// written, replaced or deleted: the name stays as it is and the caller ends
// the run with its error. Nothing ever reaches another file system, a file
// bind-mounted over the name, a file linked from elsewhere, or another
// user's file, and nothing the program did not make is ever unlinked.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/file_identity.h"
#include "host/unique_fd.h"

namespace voidscan {

class DosDrive;
class Drive;
class HostFileSystem;

// Whether the file `id` may be written in place by this process on `drive`.
bool writable_in_place(const Drive& drive, const Identity& id);
// The same for an open file; false when it cannot be looked at.
bool writable_in_place(DosDrive& dos, int fd);

// The work files (WORK.TMP, WORK.OUT and WORK.SUB of the drive's root, in
// any letter case) list entries of directories others may not be allowed
// to read: they are made for their owner alone (mode 0600). Other files get
// 0666 less the umask.
mode_t new_file_mode(const std::vector<std::string>& directory, std::string_view name);

// Opens the entry `name` of the drive directory `dir` (of `dos`) for writing (`access`
// O_WRONLY or O_RDWR): the file there when it may be written in place, or,
// where the name is free, a new file made with O_CREAT|O_EXCL|O_NOFOLLOW and
// `mode`. `created` tells which. An invalid descriptor, errno set, when
// neither can be done: anything else under the name (a link, a FIFO, a
// device, a file of another user, of further links or mounted over the
// name: EACCES; a directory: EISDIR), which stays as it was, or a full or
// write-protected disk.
UniqueFd open_for_writing(DosDrive& dos, int dir, const std::string& name, int access, mode_t mode,
                          bool* created = nullptr);

}  // namespace voidscan
