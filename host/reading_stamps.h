// A directory's stamps taken before its entries are read, to tell later
// whether entries read then still stand for it.
#pragma once

#include <sys/types.h>
#include <time.h>

namespace voidscan {

// A directory's identity and stamps, taken before its entries are read.
// File system stamps come from the coarse clock: entries read after a tick
// that began later than both stamps show every later change by a new stamp,
// so while the stamps are unchanged, so are the entries. Entries stamped in
// the tick their reading began may miss a change later in that tick: they
// serve the use at hand and are not trusted for later.
struct ReadingStamps {
  ino_t inode = 0;
  timespec mtime{};
  timespec ctime{};
  bool trusted = false;

  // The stamps a directory has now, before a reading of it begins.
  static ReadingStamps before_reading(ino_t inode, const timespec& mtime, const timespec& ctime);
  // Whether entries read with these stamps still stand for the directory
  // that now has these.
  bool unchanged(ino_t now_inode, const timespec& now_mtime, const timespec& now_ctime) const;
};

}  // namespace voidscan
