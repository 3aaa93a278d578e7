// Fuzzes the text-channel line reader with arbitrary file contents: every
// read ends, lines never hold NUL or the end-of-data mark, the end test and
// the reads agree, and no more bytes come out than went in.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/termination.h"
#include "platform/drive.h"
#include "textfile/text_channel.h"

namespace {

const std::string& drive_dir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/voidscan-fuzz-XXXXXX";
    std::string made = mkdtemp(pattern);
    voidscan::set_drive(std::move(*voidscan::Drive::open(made)));
    return made;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = drive_dir() + "/fuzz.txt";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 0;
  if (::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  ::close(fd);

  size_t total = 0;
  try {
    voidscan::open_channel("\\fuzz.txt", 1, voidscan::ChannelMode::Input);
    while (voidscan::channel_at_end(1) == 0) {
      const std::string line = voidscan::read_line(1);
      for (char c : line) {
        if (c == '\0' || c == '\x1a') std::abort();
      }
      total += line.size() + 1;  // every line consumed at least one byte
      if (total > size + 1) std::abort();
    }
    try {
      voidscan::read_line(1);
      std::abort();  // reading past the end must fail
    } catch (const voidscan::RunEnd& end) {
      if (end.error != voidscan::err::kInputPastEnd) std::abort();
    }
    voidscan::close_channel(1);
  } catch (const voidscan::RunEnd&) {
    std::abort();
  }
  return 0;
}
