// The files behind the text channels: each found through the drive's DOS
// tree, opened only as the program's rules for reading and writing allow,
// and the one last closed for reading and for appending kept for the next
// open of the same full name (the survey reads "\work.sub" once for every
// directory it lists; Test mode appends to "\empty.sub" once for every
// finding).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "dos/call_site.h"
#include "drive/kept_file.h"
#include "host/host_errors.h"
#include "host/unique_fd.h"
#include "textfile/full_file_name.h"

namespace voidscan {

class DosDrive;

class ChannelFiles {
 public:
  explicit ChannelFiles(DosDrive& dos) : dos_(dos) {}

  // Append looks for an end-of-data mark this far back from the end of the file.
  static constexpr off_t kAppendTail = 128;

  // The end of a file as the program's own writes left it: its size and
  // its last bytes (at most kAppendTail of them).
  struct KnownEnd {
    off_t size = -1;  // -1: not known
    std::string tail;
  };

  // Opens the named file in the directory `dir` (handed out by the drive's
  // tree), creating it under its spelled name when missing and `may_create`.
  // A file to be written is opened only where it may be written in place,
  // or made where the name is free (see written_file.h); a file to be read
  // only where it is the program's own to read back (own_file.h). The name is looked up
  // as spelled, as the command interpreter looks up the files it writes, so
  // that both always mean the same file. `st` receives the status of the
  // file opened. A refusal ends the run with its error. `end`, where given,
  // receives the end of the file kept from the last Append channel as that
  // channel left it, where this takes that very file up again; else it is
  // not known.
  UniqueFd open(int dir, const FullFileName& name, int flags, bool may_create, HostAction action,
                const CallSite& where, struct stat& st, KnownEnd* end = nullptr);

  // Where Append writes to `fd`: at the first end-of-data mark among the
  // last 128 bytes, or at the end of the file; bytes behind it stay. `st` is
  // the status of the file as opened. `end` is what open() knew of the
  // file's end: where the file still has that size, its last bytes are
  // those, and are not read again. `end` then receives the file's end where
  // the position is the file's end, for the channel to carry on; else it is
  // not known.
  off_t append_position(int fd, const struct stat& st, std::string_view subject,
                        const CallSite& where, KnownEnd& end);

  // Keeps a file just closed on an Input channel, or on an Append channel
  // (with its end as the channel's writes left it).
  void keep_input(UniqueFd fd, dev_t device, ino_t inode, std::string full_name);
  void keep_written(UniqueFd fd, dev_t device, ino_t inode, std::string full_name, KnownEnd end);

  // Closes the file kept from the last Append channel. Its data went out
  // with that channel's writes, but a close the host refuses is still
  // reported, as it would have been when the channel closed.
  void close_kept_written(const CallSite& where);
  void drop_kept_input() { kept_input_.file.fd.reset(); }

 private:
  struct KeptChannelFile {
    KeptFile file;
    std::string full_name;
    KnownEnd end;  // of a file kept from an Append channel
  };

  UniqueFd open_regular_file(int dir, const std::string& host_name, const FullFileName& name,
                             const CallSite& where, struct stat& st,
                             const std::optional<struct stat>& seen);
  // Whether the open file `fd` may be read back under `name` as the
  // program's own (own_file.h; the protection list may also be root's),
  // and, for a work file, is the very file the run made or renamed there.
  bool readable_as_own(int fd, const FullFileName& name);
  bool status_of(int dir, const std::string& host, std::optional<struct stat>& seen,
                 struct stat& st);

  DosDrive& dos_;
  KeptChannelFile kept_input_;
  // Used again only while the name still leads to that very file and it may
  // still be written in place.
  KeptChannelFile kept_written_;
};

}  // namespace voidscan
