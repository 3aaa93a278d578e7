// The recursive directory listing of the built-in interpreter ("DIR \*.* /S
// /U"): one header per directory of the drive, no entry lines.
#pragma once

#include <memory>
#include <string>

namespace voidscan {

class DirectoryMemory;
class Drive;
class DosTree;
class HostFileSystem;
class Keyboard;

// Writes to `out_fd`, through `fs` as every look at the drive, for every directory of the drive
// below and including the one open as `start_fd` (whose DOS path is `start_path`, e.g. "C:\"),
// parent before children and siblings in byte order of their host names, a
// header line " Directory of  " + path + "*.*" and a summary line that begins
// with a blank, each ending in CR LF. Never enters another file system or a
// symbolic link, examines nothing beyond directory entries, and needs only a
// small fixed number of descriptors whatever the depth. Returns false when
// the output could not be written in full (the listing then stops).
//
// Out of descriptors or memory, the walk first gives up reading ahead and the
// descriptors it keeps only to save time; when even that leaves it short, it
// stops, since a listing without some directories would pass for the whole
// tree, and `exhausted` (when given) receives the host's error (EMFILE,
// ENFILE, ENOMEM). It stays 0 otherwise. `spares` is the interpreter's DOS
// tree, whose descriptors kept to save time go last.
//
// `keyboard` (when given) is looked at for a break between directories.
// `seen` (when given) receives what the walk read of the directories it
// listed (directory_memory.h).
bool write_recursive_listing(HostFileSystem& fs, const Drive& drive, DosTree& spares, int start_fd,
                             const std::string& start_path, int out_fd, int* exhausted = nullptr,
                             Keyboard* keyboard = nullptr,
                             std::shared_ptr<const DirectoryMemory>* seen = nullptr);

}  // namespace voidscan
