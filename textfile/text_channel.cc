#include "textfile/text_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "console/termination.h"
#include "drive/dos_drive.h"
#include "host/host_errors.h"
#include "host/unique_fd.h"
#include "textfile/full_file_name.h"
#include "textfile/line_rule.h"

namespace voidscan {

namespace {

// Output and Append hand their lines to the file in blocks of this size, so
// that a write cut short loses at most the block it was writing.
constexpr size_t kBlock = 512;
// The blocks of an Output channel whose file is written in one go.
constexpr size_t kLargeBlock = 64 * 1024;

bool valid_number(int channel) { return channel >= 1 && channel <= TextChannels::kLastChannel; }

[[noreturn]] void refuse(int host_errno, HostAction action, std::string_view subject,
                         const CallSite& where) {
  fatal_error(error_number_for(host_errno, action), subject, where);
}

}  // namespace

struct TextChannels::Channel {
  UniqueFd file;
  ChannelMode mode = ChannelMode::Input;
  std::string full_name;
  dev_t device = 0;  // the file's identity, as opened
  ino_t inode = 0;

  // Input: the current block, and how far into it the reads have come.
  std::unique_ptr<char[]> block;  // kInputBlock bytes
  size_t block_pos = 0;
  size_t block_len = 0;
  off_t read_at = 0;           // where the next block starts in the file
  bool mark_in_block = false;  // the block ends at an end-of-data mark
  bool at_end = false;         // no data byte remains, for good
  LineEnds line_ends = LineEnds::Cr;

  // Output and Append: bytes not yet written, and (Output) whether the old
  // contents still have to go before the first write.
  std::string pending;
  bool cut_pending = false;
  size_t write_block = kBlock;
  off_t write_at = 0;  // where the next write goes
  // Where the file's last whole line written ends, and where the bytes that
  // were there before the channel end (Append: those behind the write
  // position): a write cut short cuts the file back to neither less.
  off_t whole_end = 0;
  off_t kept_end = 0;
  // Append: the file's end as the channel's writes leave it, while the
  // channel writes at the end of the file it opened.
  ChannelFiles::KnownEnd end;
};

TextChannels::TextChannels(DosDrive& dos) : dos_(dos), files_(dos) {}

TextChannels::~TextChannels() = default;

// The open channel `channel`; error 52 for a bad number or a free channel.
TextChannels::Channel& TextChannels::open_channel_at(int channel, const CallSite& where) {
  if (!valid_number(channel) || !channels_[channel]) fatal_error(err::kBadFileNameOrNumber, where);
  return *channels_[channel];
}

// ---- Input -----------------------------------------------------------------

// Loads the next block once the current one is used up. The data end for good
// at the end of the file or at the first end-of-data mark.
void TextChannels::load_block(Channel& ch, const CallSite& where) {
  if (ch.mark_in_block) {
    ch.at_end = true;
    return;
  }
  long got;
  do {
    got = dos_.files().read_at(ch.file.get(), ch.block.get(), kInputBlock, ch.read_at);
  } while (got < 0 && errno == EINTR);
  if (got < 0) fatal_error(error_number_for(errno, HostAction::Read), ch.full_name, where);
  if (got == 0) {
    ch.at_end = true;
    return;
  }
  ch.read_at += got;
  ch.block_pos = 0;
  ch.block_len = static_cast<size_t>(got);
  if (const void* mark = std::memchr(ch.block.get(), kEndOfData, ch.block_len)) {
    ch.block_len = static_cast<size_t>(static_cast<const char*>(mark) - ch.block.get());
    ch.mark_in_block = true;
  }
}

// Whether a data byte remains; loads blocks as needed, consumes nothing.
bool TextChannels::has_data(Channel& ch, const CallSite& where) {
  while (ch.block_pos == ch.block_len) {
    if (ch.at_end) return false;
    load_block(ch, where);
  }
  return true;
}

// ---- Output and Append -----------------------------------------------------

// Frees `channel` without writing what it holds; its file is closed.
void TextChannels::drop_channel(int channel) { channels_[channel].reset(); }

// Writes `size` bytes at the channel's position; the first `line_end` of
// them end with a whole line. A write cut short is a full disk: the file
// is cut back to its last whole line, so that it never ends in a part of
// one, and the channel is dropped with its unwritten data before the
// error, so the end of the run does not try them again.
void TextChannels::write_bytes(int channel, const char* data, size_t size, size_t line_end,
                               const CallSite& where) {
  Channel& ch = *channels_[channel];
  HostFileSystem& files = dos_.files();
  if (ch.cut_pending) {
    // Output discards the old contents only now that new data arrive.
    if (files.truncate(ch.file.get(), 0) != 0) {
      const int number = error_number_for(errno, HostAction::Write);
      const std::string name = std::move(ch.full_name);
      drop_channel(channel);
      fatal_error(number, name, where);
    }
    ch.cut_pending = false;
  }
  const off_t start = ch.write_at;
  while (size > 0) {
    const long put = files.write_at(ch.file.get(), data, size, ch.write_at);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      const int number = put == 0 ? err::kDiskFull : error_number_for(errno, HostAction::Write);
      off_t whole = ch.whole_end;
      if (start + static_cast<off_t>(line_end) <= ch.write_at) {
        whole = std::max(whole, start + static_cast<off_t>(line_end));
      }
      // Bytes that were in the file before the channel wrote are not its to remove.
      whole = std::max(whole, ch.kept_end);
      if (ch.write_at > whole) (void)files.truncate(ch.file.get(), whole);
      const std::string name = std::move(ch.full_name);
      drop_channel(channel);
      fatal_error(number, name, where);
    }
    if (ch.end.size == ch.write_at) {
      // The bytes just written end the file, behind those it ended with.
      std::string& tail = ch.end.tail;
      tail.append(data, static_cast<size_t>(put));
      const auto keep = static_cast<size_t>(ChannelFiles::kAppendTail);
      if (tail.size() > keep) tail.erase(0, tail.size() - keep);
      ch.end.size += put;
    } else {
      ch.end = {};
    }
    data += put;
    size -= static_cast<size_t>(put);
    ch.write_at += put;
  }
  ch.whole_end = std::max(ch.whole_end, start + static_cast<off_t>(line_end));
}

// Writes every full block that is pending; the rest waits for the next line
// or the close. The first `line_end` pending bytes end with a whole line:
// all of them but the line written last.
void TextChannels::write_full_blocks(int channel, size_t line_end, const CallSite& where) {
  Channel& ch = *channels_[channel];
  const size_t full = ch.pending.size() / ch.write_block * ch.write_block;
  if (full == 0) return;
  // What is left pending is always shorter than a block, so the lines
  // before the last one fit in the full blocks; all of them when the
  // blocks take everything.
  write_bytes(channel, ch.pending.data(), full, full == ch.pending.size() ? full : line_end, where);
  channels_[channel]->pending.erase(0, full);
}

// ---- The operations --------------------------------------------------------

void TextChannels::open(std::string_view name, int channel, ChannelMode mode, CallSite where) {
  FullFileName full;
  if (const int error = form_full_file_name(name, dos_.drive().current_components(), full)) {
    fatal_error(error, name, where);
  }
  if (!valid_number(channel)) fatal_error(err::kBadFileNameOrNumber, where);
  if (channels_[channel]) fatal_error(err::kFileAlreadyOpen, where);
  if (mode != ChannelMode::Input) {
    for (const auto& other : channels_) {
      if (other && other->full_name == full.text) {
        fatal_error(err::kFileAlreadyOpen, full.text, where);
      }
    }
  }

  if (!full.on_drive) fatal_error(err::kPathNotFound, full.text, where);
  // The directory belongs to the drive's DOS tree and stays valid until its
  // next use, which is after this open.
  const int dir = dos_.tree().open_directory(full.directory);
  if (dir < 0) refuse(errno, HostAction::FindPath, full.text, where);

  auto ch = std::make_unique<Channel>();
  struct stat st {};
  ch->mode = mode;
  ch->full_name = full.text;
  switch (mode) {
    case ChannelMode::Input:
      ch->file = files_.open(dir, full, O_RDONLY, false, HostAction::OpenInput, where, st);
      // The block of the last Input channel closed serves again: Delete mode
      // reads the protection list once for every empty directory, and with
      // COMSPEC set pass 2 reads a listing file for every directory.
      ch->block = spare_block_ ? std::move(spare_block_)
                               : std::make_unique_for_overwrite<char[]>(kInputBlock);
      break;
    case ChannelMode::Output:
      ch->file = files_.open(dir, full, O_WRONLY, true, HostAction::OpenWrite, where, st);
      ch->cut_pending = true;
      break;
    case ChannelMode::Append:
      ch->file = files_.open(dir, full, O_RDWR, true, HostAction::OpenWrite, where, st, &ch->end);
      ch->write_at = files_.append_position(ch->file.get(), st, full.text, where, ch->end);
      ch->whole_end = ch->write_at;
      ch->kept_end = st.st_size;
      break;
  }
  ch->device = st.st_dev;
  ch->inode = st.st_ino;
  channels_[channel] = std::move(ch);
}

void TextChannels::write_in_large_blocks(int channel, CallSite where) {
  Channel& ch = open_channel_at(channel, where);
  if (ch.mode != ChannelMode::Output) fatal_error(err::kBadFileMode, where);
  ch.write_block = kLargeBlock;
  ch.pending.reserve(2 * kLargeBlock);
}

void TextChannels::end_lines_at_lf_too(int channel, CallSite where) {
  Channel& ch = open_channel_at(channel, where);
  if (ch.mode != ChannelMode::Input) fatal_error(err::kBadFileMode, where);
  ch.line_ends = LineEnds::CrOrLf;
}

int TextChannels::at_end(int channel, CallSite where) {
  Channel& ch = open_channel_at(channel, where);
  if (ch.mode != ChannelMode::Input) fatal_error(err::kBadFileMode, where);
  return has_data(ch, where) ? 0 : -1;
}

std::string TextChannels::read_line(int channel, CallSite where) {
  std::string line;
  read_line(channel, line, where);
  return line;
}

void TextChannels::read_line(int channel, std::string& line, CallSite where) {
  Channel& ch = open_channel_at(channel, where);
  if (ch.mode != ChannelMode::Input || !has_data(ch, where)) {
    fatal_error(err::kInputPastEnd, ch.full_name, where);
  }
  // The channel's data as the line rule takes them.
  struct ChannelBytes {
    TextChannels& channels;
    Channel& ch;
    const CallSite& where;
    bool more() { return channels.has_data(ch, where); }
    std::string_view available() const {
      return std::string_view(ch.block.get() + ch.block_pos, ch.block_len - ch.block_pos);
    }
    void consume(size_t count) { ch.block_pos += count; }
  };
  ChannelBytes in{*this, ch, where};
  take_line(in, line, ch.line_ends);
}

void TextChannels::write_line(int channel, std::string_view text, CallSite where) {
  Channel& ch = open_channel_at(channel, where);
  if (ch.mode == ChannelMode::Input) fatal_error(err::kBadFileMode, where);
  const size_t before = ch.pending.size();
  ch.pending.append(text);
  ch.pending += kCr;
  ch.pending += kLf;
  write_full_blocks(channel, before, where);
}

std::pair<dev_t, ino_t> TextChannels::file_identity(int channel, CallSite where) {
  const Channel& ch = open_channel_at(channel, where);
  return {ch.device, ch.inode};
}

void TextChannels::close(int channel, CallSite where) {
  if (!valid_number(channel)) fatal_error(err::kBadFileNameOrNumber, where);
  if (!channels_[channel]) return;
  if (!channels_[channel]->pending.empty()) {
    const std::string rest = std::move(channels_[channel]->pending);
    write_bytes(channel, rest.data(), rest.size(), rest.size(), where);
  }
  // From here the channel is free whatever the host says, so a failure is
  // reported once and the same channel is never closed again.
  std::unique_ptr<Channel> ch = std::move(channels_[channel]);
  HostFileSystem& files = dos_.files();
  if (ch->cut_pending && files.truncate(ch->file.get(), 0) != 0) {
    refuse(errno, HostAction::Write, ch->full_name, where);
  }
  if (ch->mode == ChannelMode::Input) {
    spare_block_ = std::move(ch->block);
    files_.keep_input(std::move(ch->file), ch->device, ch->inode, std::move(ch->full_name));
    return;
  }
  files_.close_kept_written(where);
  if (ch->mode == ChannelMode::Output) {
    // Opened for writing only: an Append open reads the file's tail.
    if (files.close(ch->file.release()) != 0 && errno != EINTR) {
      refuse(errno, HostAction::Close, ch->full_name, where);
    }
    return;
  }
  files_.keep_written(std::move(ch->file), ch->device, ch->inode, std::move(ch->full_name),
                      std::move(ch->end));
}

void TextChannels::close_all() {
  for (int channel = 1; channel <= kLastChannel; ++channel) close(channel);
  files_.drop_kept_input();
  files_.close_kept_written(CallSite::current());
}

}  // namespace voidscan
