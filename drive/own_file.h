// What makes a file of the drive the program's own, to write it or to read
// it back as the program's: a regular file of the drive's own file system
// and mount, not the root of a mount (no file bind-mounted over the name),
// with one link (no name for it elsewhere), owned by the effective user.
// Anything else under the name (a link, a FIFO, a device, a directory,
// another user's file) is never written, read as the program's or deleted.
#pragma once

namespace voidscan {

class Drive;
struct Identity;

// Who may own a file the program reads back: the effective user, or (the
// protection list, which an administrator may keep for the user) also root.
enum class FileOwner { User, UserOrRoot };

// Whether the file `id` is the program's own on `drive`.
bool is_own_file(const Drive& drive, const Identity& id, FileOwner owner = FileOwner::User);

}  // namespace voidscan
