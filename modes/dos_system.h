// Everything a run uses of the drive: the host file system it lies on, the
// drive and its DOS tree, the text channels and the built-in command
// interpreter, each with the files it keeps open between uses. One object
// per run (and per test), handed down; nothing of it is global.
#pragma once

#include <memory>

#include "drive/dos_drive.h"
#include "host/host_file_system.h"
#include "system/builtin_interpreter.h"
#include "system/removal_journal.h"
#include "textfile/text_channel.h"

namespace voidscan {

struct DosSystem {
  explicit DosSystem(HostFileSystem& files) : drive(files), channels(drive), interpreter(drive) {}
  DosSystem(const DosSystem&) = delete;
  DosSystem& operator=(const DosSystem&) = delete;

  DosDrive drive;
  TextChannels channels;
  BuiltinInterpreter interpreter;
  // Where every removal is recorded, when the user asked for a journal.
  std::unique_ptr<RemovalJournal> journal;
};

}  // namespace voidscan
