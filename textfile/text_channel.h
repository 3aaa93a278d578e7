// Numbered sequential text channels (1 to 255) on files of the drive. No
// operation returns an error: each succeeds or ends the run with a numbered
// error located at the caller's call site.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "dos/call_site.h"
#include "textfile/channel_files.h"
#include "textfile/line_rule.h"

namespace voidscan {

class DosDrive;

enum class ChannelMode { Input, Output, Append };

// The channels of one run, on the drive `dos`.
class TextChannels {
 public:
  explicit TextChannels(DosDrive& dos);
  ~TextChannels();
  TextChannels(const TextChannels&) = delete;
  TextChannels& operator=(const TextChannels&) = delete;

  void open(std::string_view name, int channel, ChannelMode mode,
            CallSite where = CallSite::current());

  // The Output channel `channel` (just opened) hands its lines to the file
  // in 64 KiB blocks instead of 512-byte ones: for a file written in one go
  // that nothing reads before the channel is closed. Lines reach the file
  // in fewer writes; a write cut short then loses up to that block of lines
  // already written on the channel, where a 512-byte block loses at most
  // 512 bytes of them. Error 54 on an Input or Append channel.
  void write_in_large_blocks(int channel, CallSite where = CallSite::current());

  // The Input channel `channel` (just opened) ends its lines at LF alone
  // too, besides CR and CR LF: for a file the user writes by hand. Error 54
  // on an Output or Append channel.
  void end_lines_at_lf_too(int channel, CallSite where = CallSite::current());

  // -1 when no data byte remains on an Input channel, 0 otherwise. Looks at
  // the next byte without consuming it.
  int at_end(int channel, CallSite where = CallSite::current());

  // The next line, without its CR (and LF). Error 62 when no data byte
  // remains.
  std::string read_line(int channel, CallSite where = CallSite::current());
  // The same into `line`, whose storage serves again from one line to the next.
  void read_line(int channel, std::string& line, CallSite where = CallSite::current());

  // The text's bytes followed by CR LF.
  void write_line(int channel, std::string_view text, CallSite where = CallSite::current());

  // The device and inode of the file open on `channel` (error 52 when it is
  // not open): whatever reads the same file another way reads that very file.
  std::pair<dev_t, ino_t> file_identity(int channel, CallSite where = CallSite::current());

  // Writes what is buffered and frees the channel; a free channel is no
  // error.
  void close(int channel, CallSite where = CallSite::current());

  // Closes every channel and the files kept from them: the end of a run.
  void close_all();

  static constexpr int kLastChannel = 255;
  // An Input channel reads its file in blocks of this size. The block only
  // saves calls to the host: the lines read do not depend on it.
  static constexpr size_t kInputBlock = 64 * 1024;

 private:
  struct Channel;
  Channel& open_channel_at(int channel, const CallSite& where);
  bool has_data(Channel& ch, const CallSite& where);
  void load_block(Channel& ch, const CallSite& where);
  void drop_channel(int channel);
  void write_bytes(int channel, const char* data, size_t size, size_t line_end,
                   const CallSite& where);
  void write_full_blocks(int channel, size_t line_end, const CallSite& where);

  DosDrive& dos_;
  ChannelFiles files_;
  std::array<std::unique_ptr<Channel>, kLastChannel + 1> channels_;
  std::unique_ptr<char[]> spare_block_;  // an Input block not in use
};

}  // namespace voidscan
