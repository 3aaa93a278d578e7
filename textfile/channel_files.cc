#include "textfile/channel_files.h"

#include <errno.h>
#include <fcntl.h>

#include <utility>

#include "console/termination.h"
#include "dos/upper_case.h"
#include "dos/work_files.h"
#include "drive/dos_drive.h"
#include "drive/own_file.h"
#include "drive/written_file.h"
#include "host/file_identity.h"
#include "textfile/line_rule.h"

namespace voidscan {

namespace {

[[noreturn]] void refuse(int host_errno, HostAction action, std::string_view subject,
                         const CallSite& where) {
  fatal_error(error_number_for(host_errno, action), subject, where);
}

// The protection list may also be root's: an administrator may keep it for
// the user. Every other file the program reads back must be the user's.
FileOwner owner_of(const FullFileName& name) {
  return name.directory.empty() && name.last == upper_case(kProtectionList + 1)
             ? FileOwner::UserOrRoot
             : FileOwner::User;
}

}  // namespace

bool ChannelFiles::readable_as_own(int fd, const FullFileName& name) {
  Identity id;
  if (!dos_.files().identify(fd, id) || !is_own_file(dos_.drive(), id, owner_of(name))) {
    return false;
  }
  return !name.directory.empty() || dos_.work_files().vouches(name.last, id);
}

// Opens `host_name` in `dir` for reading (never through a symbolic link,
// never blocking on a FIFO) and makes sure it is a regular file of the drive.
// Returns an invalid descriptor, with errno set, when the host refuses.
UniqueFd ChannelFiles::open_regular_file(int dir, const std::string& host_name,
                                         const FullFileName& name, const CallSite& where,
                                         struct stat& st, const std::optional<struct stat>& seen) {
  HostFileSystem& files = dos_.files();
  // Refused before any open: a device must not even see an open call.
  if (seen) {
    st = *seen;
  } else if (files.stat_at(dir, host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return UniqueFd();
  }
  if (!S_ISREG(st.st_mode)) fatal_error(err::kPathFileAccessError, name.text, where);
  UniqueFd fd;
  do {
    fd.reset(files.open_at(dir, host_name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  } while (!fd.valid() && (errno == EINTR || ((errno == EMFILE || errno == ENFILE) &&
                                              dos_.tree().release_spare(dir))));
  if (!fd.valid()) return fd;
  // The entry may have changed since it was looked at: the open file decides.
  if (files.stat_open(fd.get(), &st) != 0) {
    const int saved = errno;
    fd.reset();
    errno = saved;
    return fd;
  }
  // Read only as the program's own: anything else under the name (another
  // user's file, one of further links, one mounted over the name, a work
  // file the run did not make) is never read.
  if (!S_ISREG(st.st_mode) || !readable_as_own(fd.get(), name))
    fatal_error(err::kPathFileAccessError, name.text, where);
  // O_NONBLOCK stays set: it changes nothing for a regular file, the only
  // kind that gets this far.
  return fd;
}

// What lstat gives for `host` in `dir`, unless the look-up saw it already.
bool ChannelFiles::status_of(int dir, const std::string& host, std::optional<struct stat>& seen,
                             struct stat& st) {
  if (seen) {
    st = *seen;
    return true;
  }
  if (dos_.files().stat_at(dir, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  seen = st;
  return true;
}

UniqueFd ChannelFiles::open(int dir, const FullFileName& name, int flags, bool may_create,
                            HostAction action, const CallSite& where, struct stat& st,
                            KnownEnd* end) {
  DosTree& tree = dos_.tree();
  if (end != nullptr) *end = {};
  KeptChannelFile& kept = kept_input_;
  if ((flags & O_ACCMODE) == O_RDONLY && kept.full_name == name.text &&
      kept.file.still_named(tree, dir, name.spelled) && readable_as_own(kept.file.fd.get(), name)) {
    st = {};
    st.st_dev = kept.file.device;
    st.st_ino = kept.file.inode;
    return std::move(kept.file.fd);
  }
  KeptChannelFile& written = kept_written_;
  if ((flags & O_ACCMODE) == O_RDWR && written.full_name == name.text) {
    KeptFile again = std::move(written.file);  // taken, whatever it shows
    KnownEnd left = std::exchange(written.end, {});
    if (again.writable_again(dos_, tree, dir, name.spelled, st)) {
      if (end != nullptr) *end = std::move(left);
      return std::move(again.fd);
    }
  }
  std::optional<struct stat> seen;
  std::optional<std::string> existing = tree.find_entry(dir, name.spelled, &seen);
  if (!existing && !may_create) fatal_error(err::kFileNotFound, name.text, where);
  if (kept.file.fd.valid() && (flags & O_ACCMODE) == O_RDONLY && kept.full_name == name.text) {
    UniqueFd again = std::move(kept.file.fd);
    if (existing && status_of(dir, *existing, seen, st) && S_ISREG(st.st_mode) &&
        kept.file.is(st) && readable_as_own(again.get(), name)) {
      return again;
    }
  }
  if ((flags & O_ACCMODE) != O_RDONLY) {
    // Written only in place of a file of the drive that is this process's
    // own; anything else there is never written, replaced or deleted.
    const std::string host = existing ? *existing : name.spelled;
    UniqueFd fd = open_for_writing(dos_, dir, host, flags & O_ACCMODE,
                                   new_file_mode(name.directory, name.spelled));
    if (!fd.valid() || dos_.files().stat_open(fd.get(), &st) != 0)
      refuse(errno, action, name.text, where);
    Identity id;
    if (name.directory.empty() && dos_.files().identify(fd.get(), id)) {
      dos_.work_files().made(name.last, id, UniqueFd(dos_.files().duplicate(fd.get())));
    }
    return fd;
  }
  UniqueFd fd = open_regular_file(dir, *existing, name, where, st, seen);
  if (!fd.valid()) refuse(errno, action, name.text, where);
  return fd;
}

off_t ChannelFiles::append_position(int fd, const struct stat& st, std::string_view subject,
                                    const CallSite& where, KnownEnd& end) {
  HostFileSystem& files = dos_.files();
  const off_t start = st.st_size > kAppendTail ? st.st_size - kAppendTail : 0;
  const size_t want = static_cast<size_t>(st.st_size - start);
  char tail[kAppendTail];
  size_t have = 0;
  // The file kept from the last Append channel, at the size that channel
  // left it: its last bytes are the ones that channel wrote or read there.
  const KnownEnd known = std::exchange(end, {});
  if (known.size == st.st_size && known.tail.size() == want) {
    known.tail.copy(tail, want);
    have = want;
  } else {
    while (have < want) {
      const long got =
          files.read_at(fd, tail + have, want - have, start + static_cast<off_t>(have));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) fatal_error(error_number_for(errno, HostAction::Read), subject, where);
      if (got == 0) break;
      have += static_cast<size_t>(got);
    }
  }
  for (size_t i = 0; i < have; ++i) {
    if (tail[i] == kEndOfData) return start + static_cast<off_t>(i);
  }
  if (have == want) {
    end.size = st.st_size;
    end.tail.assign(tail, have);
  }
  return st.st_size;
}

void ChannelFiles::keep_input(UniqueFd fd, dev_t device, ino_t inode, std::string full_name) {
  kept_input_.file.keep(std::move(fd), device, inode);
  kept_input_.full_name = std::move(full_name);
}

void ChannelFiles::keep_written(UniqueFd fd, dev_t device, ino_t inode, std::string full_name,
                                KnownEnd end) {
  kept_written_.file.keep(std::move(fd), device, inode);
  kept_written_.full_name = std::move(full_name);
  kept_written_.end = std::move(end);
}

void ChannelFiles::close_kept_written(const CallSite& where) {
  KeptFile& written = kept_written_.file;
  kept_written_.end = {};
  if (written.fd.valid() && dos_.files().close(written.fd.release()) != 0 && errno != EINTR) {
    refuse(errno, HostAction::Close, kept_written_.full_name, where);
  }
}

}  // namespace voidscan
