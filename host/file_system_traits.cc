#include "host/file_system_traits.h"

#include <sys/statfs.h>

namespace voidscan {

FileSystemTraits file_system_traits(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return {};
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:  // ext2, ext3, ext4
      return {.entries_show_inodes = true,
              .links_count_subdirectories = true,
              .reads_mark_their_end = true};
    case 0x58465342:  // xfs
    case 0x01021994:  // tmpfs
      return {.entries_show_inodes = true, .links_count_subdirectories = true};
    case 0x9123683E:  // btrfs: a directory has one link whatever it holds
      return {.entries_show_inodes = true, .links_count_subdirectories = false};
    default:
      return {};
  }
}

}  // namespace voidscan
