// What the drive's file system tells about its files without a look at each
// one, by its type. A file system the table does not know tells nothing, and
// every question is answered by asking the file itself.
#pragma once

namespace voidscan {

struct FileSystemTraits {
  // A directory entry's inode number is the file's own (not so on an overlay
  // or a network file system), so the entries tell which file a name leads to.
  bool entries_show_inodes = false;
  // A directory's link count is two plus one per subdirectory, so a
  // directory with two links has none.
  bool links_count_subdirectories = false;
  // A read of a directory that hands out its last entry marks that record
  // as the end (directory_reader.h), so the end needs no read of its own.
  bool reads_mark_their_end = false;
};

// The traits of the file system that holds the open file `fd`; all false
// when the host does not say.
FileSystemTraits file_system_traits(int fd);

}  // namespace voidscan
