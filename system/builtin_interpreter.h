// The command interpreter that stands in for \COMMAND.COM when COMSPEC is not
// set: DIR, DEL and REN on the drive, with "> file" or "> NUL". It prints
// nothing; a command that fails leaves no trace but its effect on disk, except
// a listing that the disk refuses (full, write-protected): that ends the run
// with its error, so that no partial listing passes for a whole one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dos/call_site.h"
#include "dos/dos_path.h"
#include "drive/kept_file.h"
#include "system/command_line.h"
#include "system/directory_listing.h"

namespace voidscan {

class DosDrive;
class Keyboard;

// Room a listing of one directory keeps from one directory to the next: the
// path it names, split, the DOS path of the directory listed and the names
// gathered for it.
struct ListedRoom {
  DosPath path;
  std::string dos_path;
  ListingRoom entries;
};

class BuiltinInterpreter {
 public:
  // The interpreter of the drive `dos`.
  explicit BuiltinInterpreter(DosDrive& dos) : dos_(dos) {}
  BuiltinInterpreter(const BuiltinInterpreter&) = delete;
  BuiltinInterpreter& operator=(const BuiltinInterpreter&) = delete;

  // Runs `command_line` ("DIR pattern [/S] [/U]", "DEL pattern", "REN old
  // new", any letter case, wildcards in the last component only). Any
  // length. A recursive listing looks at `keyboard` for a break between
  // directories.
  void run(Keyboard& keyboard, std::string_view command_line, CallSite where = CallSite::current());

  // Runs "DIR `pattern` > `target`" as run() runs that line, without taking
  // a line apart. The listing written, when the target now holds just that
  // from its start; nullopt when it holds anything else or nothing, and the
  // caller must read it from the drive. Valid until the next command.
  //
  // The survey rewrites one listing file for every directory and reads none
  // of them back from the disk, so a listing that fits in what the kept
  // target already holds is held back rather than written: the next listing
  // to the same target replaces it, and anything else that could see the
  // file (another command, a listing of the target's own directory, the end
  // of the run) first has it written, as its command would have. A listing
  // longer than the file is written at once, so that a disk without room
  // refuses it at its own command.
  std::optional<std::string_view> list(Keyboard& keyboard, std::string_view pattern,
                                       std::string_view target,
                                       CallSite where = CallSite::current());

  // Writes a listing held back to its target, checked and cut as its command
  // would have written it; a failure ends the run with that command's error
  // at its call site. Nothing when nothing is held.
  void write_held();

  // Takes note of what another interpreter (COMSPEC) left under the work
  // files' names, once its command has ended: the run reads back only its
  // own work files.
  void after_external_command();

 private:
  // Whether the command wrote a listing of one directory that its target
  // now holds just as `listing_` does.
  // `composed`: listing_ already holds the listing of the one directory the
  // command names.
  bool run_parsed(Keyboard& keyboard, const CommandLine& command, const CallSite& where,
                  bool composed = false);
  // Whether a listing of `pattern` to `target` may be held back: the target
  // is the file kept, named as it was, and the directory listed lies deeper
  // than the target's own, so that it cannot show the target.
  bool may_hold(std::string_view pattern, std::string_view target) const;
  // Keeps the output just written for the next command to `target`;
  // `listing_length` is what a listing of one directory left in it, else -1.
  void keep_output(UniqueFd fd, dev_t device, ino_t inode, const std::string& target,
                   long listing_length);

  DosDrive& dos_;
  // The last listing of one directory, the command that asks for one and the
  // DOS path it names: each keeps its room from one directory to the next.
  std::string listing_;
  CommandLine listing_command_;
  ListedRoom listed_;
  // The descriptor of the last redirection target, kept for the next
  // command that writes the same file: the survey writes "\work.sub" once
  // for every directory it lists. It is used again only while the name
  // still leads to that very file and it may still be written in place.
  KeptFile kept_output_;
  std::string kept_target_;       // the target as the command named it
  size_t kept_target_depth_ = 0;  // how deep its directory lies
  long kept_length_ = -1;         // what its last listing left in it; -1 unknown
  // A listing held back from the kept target, with the call site of its
  // command.
  bool held_ = false;
  std::string held_listing_;
  CallSite held_where_ = CallSite::current();
};

}  // namespace voidscan
