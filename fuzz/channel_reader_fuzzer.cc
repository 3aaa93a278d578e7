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
#include "drive/dos_drive.h"
#include "drive/drive.h"
#include "host/host_file_system.h"
#include "textfile/text_channel.h"

namespace {

// The drive and its channels, made once for every input.
struct FuzzDrive {
  FuzzDrive() {
    char pattern[] = "/tmp/voidscan-fuzz-XXXXXX";
    dir = mkdtemp(pattern);
    dos.set_drive(std::move(*voidscan::Drive::open(files, dir)));
  }
  std::string dir;
  voidscan::LinuxFileSystem files;
  voidscan::DosDrive dos{files};
  voidscan::TextChannels channels{dos};
};

FuzzDrive& fuzz_drive() {
  static FuzzDrive drive;
  return drive;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzDrive& drive = fuzz_drive();
  voidscan::TextChannels& channels = drive.channels;
  const std::string file = drive.dir + "/fuzz.txt";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 0;
  if (::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  ::close(fd);

  size_t total = 0;
  try {
    channels.open("\\fuzz.txt", 1, voidscan::ChannelMode::Input);
    while (channels.at_end(1) == 0) {
      const std::string line = channels.read_line(1);
      for (char c : line) {
        if (c == '\0' || c == '\x1a') std::abort();
      }
      total += line.size() + 1;  // every line consumed at least one byte
      if (total > size + 1) std::abort();
    }
    try {
      channels.read_line(1);
      std::abort();  // reading past the end must fail
    } catch (const voidscan::RunEnd& end) {
      if (end.error != voidscan::err::kInputPastEnd) std::abort();
    }
    channels.close(1);
  } catch (const voidscan::RunEnd&) {
    std::abort();
  }
  return 0;
}
