#include "textfile/text_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>

#include "console/termination.h"
#include "platform/dos_tree.h"
#include "platform/drive.h"
#include "platform/host_errors.h"
#include "platform/kept_file.h"
#include "platform/unique_fd.h"
#include "platform/written_file.h"
#include "textfile/full_file_name.h"
#include "textfile/line_rule.h"

namespace voidscan {

namespace {

constexpr int kLastChannel = 255;
constexpr size_t kBlock = 512;
// Append looks for an end-of-data mark this far back from the end of the file.
constexpr off_t kAppendTail = 128;

struct Channel {
  UniqueFd file;
  ChannelMode mode = ChannelMode::Input;
  std::string full_name;
  dev_t device = 0;  // the file's identity, as opened
  ino_t inode = 0;

  // Input: the current block, and how far into it the reads have come.
  std::array<char, kBlock> block{};
  size_t block_pos = 0;
  size_t block_len = 0;
  off_t read_at = 0;           // where the next block starts in the file
  bool mark_in_block = false;  // the block ends at an end-of-data mark
  bool at_end = false;         // no data byte remains, for good

  // Output and Append: bytes not yet written, and (Output) whether the old
  // contents still have to go before the first write.
  std::string pending;
  bool cut_pending = false;
};

std::array<std::unique_ptr<Channel>, kLastChannel + 1>& channels() {
  static std::array<std::unique_ptr<Channel>, kLastChannel + 1> table;
  return table;
}

// The file last closed on an Input channel, kept for the next Input open of
// the same full name: the survey reads "\work.sub" once for every directory
// it lists.
struct KeptChannelFile {
  KeptFile file;
  std::string full_name;
};

KeptChannelFile& kept_input() {
  static KeptChannelFile kept;
  return kept;
}

// The same for the file last closed on an Append channel, kept for the next
// Append open of the same full name: Test mode appends to
// "\empty.sub" once for every finding. Used again only while the name still
// leads to that very file and it may still be written in place.
KeptChannelFile& kept_written() {
  static KeptChannelFile kept;
  return kept;
}

bool valid_number(int channel) { return channel >= 1 && channel <= kLastChannel; }

// The open channel `channel`; error 52 for a bad number or a free channel.
Channel& open_channel_at(int channel, const CallSite& where) {
  if (!valid_number(channel) || !channels()[channel]) fatal_error(err::kBadFileNameOrNumber, where);
  return *channels()[channel];
}

// ---- Input -----------------------------------------------------------------

// Loads the next block once the current one is used up. The data end for good
// at the end of the file or at the first end-of-data mark.
void load_block(Channel& ch, const CallSite& where) {
  if (ch.mark_in_block) {
    ch.at_end = true;
    return;
  }
  ssize_t got;
  do {
    got = ::pread(ch.file.get(), ch.block.data(), ch.block.size(), ch.read_at);
  } while (got < 0 && errno == EINTR);
  if (got < 0) fatal_error(error_number_for(errno, HostAction::Read), where);
  if (got == 0) {
    ch.at_end = true;
    return;
  }
  ch.read_at += got;
  ch.block_pos = 0;
  ch.block_len = static_cast<size_t>(got);
  if (const void* mark = std::memchr(ch.block.data(), kEndOfData, ch.block_len)) {
    ch.block_len = static_cast<size_t>(static_cast<const char*>(mark) - ch.block.data());
    ch.mark_in_block = true;
  }
}

// Whether a data byte remains; loads blocks as needed, consumes nothing.
bool has_data(Channel& ch, const CallSite& where) {
  while (ch.block_pos == ch.block_len) {
    if (ch.at_end) return false;
    load_block(ch, where);
  }
  return true;
}

// A channel's data as the line rule takes them.
struct ChannelBytes {
  Channel& ch;
  const CallSite& where;
  bool more() { return has_data(ch, where); }
  std::string_view available() const {
    return std::string_view(ch.block.data() + ch.block_pos, ch.block_len - ch.block_pos);
  }
  void consume(size_t count) { ch.block_pos += count; }
};

// ---- Output and Append -----------------------------------------------------

// Frees `channel` without writing what it holds; its file is closed.
void drop_channel(int channel) { channels()[channel].reset(); }

// Writes `size` bytes at the channel's position. A write cut short is a full
// disk: the channel is dropped with its unwritten data before the error, so
// the end of the run does not try them again.
void write_bytes(int channel, const char* data, size_t size, const CallSite& where) {
  Channel& ch = *channels()[channel];
  if (ch.cut_pending) {
    // Output discards the old contents only now that new data arrive.
    if (::ftruncate(ch.file.get(), 0) != 0) {
      const int number = error_number_for(errno, HostAction::Write);
      drop_channel(channel);
      fatal_error(number, where);
    }
    ch.cut_pending = false;
  }
  while (size > 0) {
    const ssize_t put = ::write(ch.file.get(), data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      const int number = put == 0 ? err::kDiskFull : error_number_for(errno, HostAction::Write);
      drop_channel(channel);
      fatal_error(number, where);
    }
    data += put;
    size -= static_cast<size_t>(put);
  }
}

// Writes every full block that is pending; the rest waits for the next line
// or the close.
void write_full_blocks(int channel, const CallSite& where) {
  Channel& ch = *channels()[channel];
  const size_t full = ch.pending.size() / kBlock * kBlock;
  if (full == 0) return;
  write_bytes(channel, ch.pending.data(), full, where);
  channels()[channel]->pending.erase(0, full);
}

// ---- Opening ---------------------------------------------------------------

[[noreturn]] void refuse(int host_errno, HostAction action, const CallSite& where) {
  fatal_error(error_number_for(host_errno, action), where);
}

// Opens `host_name` in `dir` for reading (never through a symbolic link,
// never blocking on a FIFO) and makes sure it is a regular file of the drive.
// Returns an invalid descriptor, with errno set, when the host refuses.
UniqueFd open_regular_file(int dir, const std::string& host_name, const CallSite& where,
                           struct stat& st, const std::optional<struct stat>& seen) {
  // Refused before any open: a device must not even see an open call.
  if (seen) {
    st = *seen;
  } else if (::fstatat(dir, host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return UniqueFd();
  }
  if (!S_ISREG(st.st_mode)) fatal_error(err::kPathFileAccessError, where);
  UniqueFd fd;
  do {
    fd.reset(::openat(dir, host_name.c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  } while (!fd.valid() && (errno == EINTR || ((errno == EMFILE || errno == ENFILE) &&
                                              dos_tree().release_spare(dir))));
  if (!fd.valid()) return fd;
  // The entry may have changed since it was looked at: the open file decides.
  if (::fstat(fd.get(), &st) != 0) {
    const int saved = errno;
    fd.reset();
    errno = saved;
    return fd;
  }
  if (!S_ISREG(st.st_mode) || st.st_dev != drive().device())
    fatal_error(err::kPathFileAccessError, where);
  // O_NONBLOCK stays set: it changes nothing for a regular file, the only
  // kind that gets this far.
  return fd;
}

// What lstat gives for `host` in `dir`, unless the look-up saw it already.
bool status_of(int dir, const std::string& host, std::optional<struct stat>& seen,
               struct stat& st) {
  if (seen) {
    st = *seen;
    return true;
  }
  if (::fstatat(dir, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  seen = st;
  return true;
}

// Opens the named file in the directory, creating it under its spelled name
// when missing and `may_create`. A file to be written is opened only where
// it may be written in place, else replaced by a new one (see
// written_file.h). The name is looked up as spelled, as
// the command interpreter looks up the files it writes, so that both always
// mean the same file. `st` receives the status of the file opened.
UniqueFd open_in_directory(int dir, const FullFileName& name, int flags, bool may_create,
                           HostAction action, const CallSite& where, struct stat& st) {
  KeptChannelFile& kept = kept_input();
  if ((flags & O_ACCMODE) == O_RDONLY && kept.full_name == name.text &&
      kept.file.still_named(dos_tree(), dir, name.spelled)) {
    st = {};
    st.st_dev = kept.file.device;
    st.st_ino = kept.file.inode;
    return std::move(kept.file.fd);
  }
  KeptChannelFile& written = kept_written();
  if ((flags & O_ACCMODE) == O_RDWR && written.full_name == name.text &&
      written.file.still_named(dos_tree(), dir, name.spelled)) {
    KeptFile again = std::move(written.file);  // taken, whatever it shows
    if (again.writable_still(st)) return std::move(again.fd);
  }
  std::optional<struct stat> seen;
  std::optional<std::string> existing = dos_tree().find_entry(dir, name.spelled, &seen);
  if (!existing && !may_create) fatal_error(err::kFileNotFound, where);
  if (kept.file.fd.valid() && (flags & O_ACCMODE) == O_RDONLY && kept.full_name == name.text) {
    UniqueFd again = std::move(kept.file.fd);
    if (existing && status_of(dir, *existing, seen, st) && S_ISREG(st.st_mode) &&
        kept.file.is(st)) {
      return again;
    }
  }
  if ((flags & O_ACCMODE) != O_RDONLY) {
    // Written only in place of a file of the drive that is this process's
    // own; anything else there is replaced, never written through.
    const std::string host = existing ? *existing : name.spelled;
    UniqueFd fd =
        open_for_writing(dir, host, flags & O_ACCMODE, new_file_mode(name.directory, name.spelled));
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) refuse(errno, action, where);
    return fd;
  }
  UniqueFd fd = open_regular_file(dir, *existing, where, st, seen);
  if (!fd.valid()) refuse(errno, action, where);
  return fd;
}

// Append writes from the first end-of-data mark among the last 128 bytes, or
// from the end of the file; bytes behind that position stay.
// `st` is the status of the file as opened.
void seek_append_position(Channel& ch, const struct stat& st, const CallSite& where) {
  off_t position = st.st_size;
  if (st.st_size > 0) {
    const off_t start = st.st_size > kAppendTail ? st.st_size - kAppendTail : 0;
    char tail[kAppendTail];
    const size_t want = static_cast<size_t>(st.st_size - start);
    size_t have = 0;
    while (have < want) {
      const ssize_t got =
          ::pread(ch.file.get(), tail + have, want - have, start + static_cast<off_t>(have));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) fatal_error(error_number_for(errno, HostAction::Read), where);
      if (got == 0) break;
      have += static_cast<size_t>(got);
    }
    for (size_t i = 0; i < have; ++i) {
      if (tail[i] == kEndOfData) {
        position = start + static_cast<off_t>(i);
        break;
      }
    }
  }
  if (::lseek(ch.file.get(), position, SEEK_SET) < 0) refuse(errno, HostAction::OpenWrite, where);
}

}  // namespace

void open_channel(std::string_view name, int channel, ChannelMode mode, CallSite where) {
  FullFileName full;
  if (const int error = form_full_file_name(name, drive().current_components(), full)) {
    fatal_error(error, where);
  }
  if (!valid_number(channel)) fatal_error(err::kBadFileNameOrNumber, where);
  if (channels()[channel]) fatal_error(err::kFileAlreadyOpen, where);
  if (mode != ChannelMode::Input) {
    for (const auto& other : channels()) {
      if (other && other->full_name == full.text) fatal_error(err::kFileAlreadyOpen, where);
    }
  }

  if (!full.on_drive) fatal_error(err::kPathNotFound, where);
  // The directory belongs to the run's DOS tree and stays valid until its
  // next use, which is after this open.
  const int dir = dos_tree().open_directory(full.directory);
  if (dir < 0) refuse(errno, HostAction::FindPath, where);

  auto ch = std::make_unique<Channel>();
  struct stat st {};
  ch->mode = mode;
  ch->full_name = full.text;
  switch (mode) {
    case ChannelMode::Input:
      ch->file = open_in_directory(dir, full, O_RDONLY, false, HostAction::OpenInput, where, st);
      break;
    case ChannelMode::Output:
      ch->file = open_in_directory(dir, full, O_WRONLY, true, HostAction::OpenWrite, where, st);
      ch->cut_pending = true;
      break;
    case ChannelMode::Append:
      ch->file = open_in_directory(dir, full, O_RDWR, true, HostAction::OpenWrite, where, st);
      seek_append_position(*ch, st, where);
      break;
  }
  ch->device = st.st_dev;
  ch->inode = st.st_ino;
  channels()[channel] = std::move(ch);
}

int channel_at_end(int channel, CallSite where) {
  Channel& ch = open_channel_at(channel, where);
  if (ch.mode != ChannelMode::Input) fatal_error(err::kBadFileMode, where);
  return has_data(ch, where) ? 0 : -1;
}

std::string read_line(int channel, CallSite where) {
  Channel& ch = open_channel_at(channel, where);
  if (ch.mode != ChannelMode::Input || !has_data(ch, where)) fatal_error(err::kInputPastEnd, where);
  std::string line;
  ChannelBytes in{ch, where};
  take_line(in, line);
  return line;
}

void write_line(int channel, std::string_view text, CallSite where) {
  Channel& ch = open_channel_at(channel, where);
  if (ch.mode == ChannelMode::Input) fatal_error(err::kBadFileMode, where);
  ch.pending.append(text);
  ch.pending += kCr;
  ch.pending += kLf;
  write_full_blocks(channel, where);
}

namespace {

// Closes the file kept from the last Append channel. Its data went out with
// that channel's writes, but a close the host refuses is still reported, as
// it would have been when the channel closed.
void close_kept_written(const CallSite& where) {
  KeptFile& written = kept_written().file;
  if (written.fd.valid() && ::close(written.fd.release()) != 0 && errno != EINTR) {
    refuse(errno, HostAction::Close, where);
  }
}

}  // namespace

void close_channel(int channel, CallSite where) {
  if (!valid_number(channel)) fatal_error(err::kBadFileNameOrNumber, where);
  if (!channels()[channel]) return;
  if (!channels()[channel]->pending.empty()) {
    const std::string rest = std::move(channels()[channel]->pending);
    write_bytes(channel, rest.data(), rest.size(), where);
  }
  // From here the channel is free whatever the host says, so a failure is
  // reported once and the same channel is never closed again.
  std::unique_ptr<Channel> ch = std::move(channels()[channel]);
  if (ch->cut_pending && ::ftruncate(ch->file.get(), 0) != 0) {
    refuse(errno, HostAction::Write, where);
  }
  if (ch->mode == ChannelMode::Input) {
    KeptChannelFile& kept = kept_input();
    kept.file.keep(std::move(ch->file), ch->device, ch->inode);
    kept.full_name = std::move(ch->full_name);
    return;
  }
  close_kept_written(where);
  if (ch->mode == ChannelMode::Output) {
    // Opened for writing only: an Append open reads the file's tail.
    if (::close(ch->file.release()) != 0 && errno != EINTR) refuse(errno, HostAction::Close, where);
    return;
  }
  KeptChannelFile& written = kept_written();
  written.file.keep(std::move(ch->file), ch->device, ch->inode);
  written.full_name = std::move(ch->full_name);
}

void close_all_channels() {
  for (int channel = 1; channel <= kLastChannel; ++channel) close_channel(channel);
  kept_input().file.fd.reset();
  close_kept_written(CallSite::current());
}

void install_text_channels(EndHooks& end_hooks) {
  static bool installed = false;
  if (!installed) report_oversized_writes();
  installed = true;
  end_hooks.add(close_all_channels);
}

}  // namespace voidscan
