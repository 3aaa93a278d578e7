// Numbered sequential text channels (1 to 255) on files of the drive. No
// operation returns an error: each succeeds or ends the run with a numbered
// error located at the caller's call site.
#pragma once

#include <string>
#include <string_view>

#include "console/termination.h"
#include "platform/call_site.h"

namespace voidscan {

enum class ChannelMode { Input, Output, Append };

void open_channel(std::string_view name, int channel, ChannelMode mode,
                  CallSite where = CallSite::current());

// -1 when no data byte remains on an Input channel, 0 otherwise. Looks at the
// next byte without consuming it.
int channel_at_end(int channel, CallSite where = CallSite::current());

// The next line, without its CR (and LF). Error 62 when no data byte remains.
std::string read_line(int channel, CallSite where = CallSite::current());

// The text's bytes followed by CR LF.
void write_line(int channel, std::string_view text, CallSite where = CallSite::current());

// Writes what is buffered and frees the channel; a free channel is no error.
void close_channel(int channel, CallSite where = CallSite::current());

void close_all_channels();

// Adds close_all_channels to the run's end hooks; called once at start.
void install_text_channels(EndHooks& end_hooks);

}  // namespace voidscan
