// Placeholder until the text channels land.
#include "textfile/text_channel.h"

#include "system/termination.h"

namespace voidscan {

void open_channel(std::string_view, int, ChannelMode, CallSite where) {
  fatal_error(err::kFileNotFound, where);
}
int channel_at_end(int, CallSite) { return -1; }
std::string read_line(int, CallSite where) { fatal_error(err::kInputPastEnd, where); }
void write_line(int, std::string_view, CallSite) {}
void close_channel(int, CallSite) {}
void close_all_channels() {}
void install_text_channels() { register_end_hook(close_all_channels); }

}  // namespace voidscan
