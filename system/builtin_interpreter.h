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
#include "platform/kept_file.h"
#include "system/command_line.h"

namespace voidscan {

class DosDrive;
class Keyboard;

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
  std::optional<std::string_view> list(Keyboard& keyboard, std::string_view pattern,
                                       std::string_view target,
                                       CallSite where = CallSite::current());

 private:
  // Whether the command wrote a listing of one directory that its target
  // now holds just as `listing_` does.
  bool run_parsed(Keyboard& keyboard, const CommandLine& command, const CallSite& where);

  DosDrive& dos_;
  // The last listing of one directory, the command that asks for one and the
  // DOS path it names: each keeps its room from one directory to the next.
  std::string listing_;
  CommandLine listing_command_;
  std::string listed_path_;
  // The descriptor of the last redirection target, kept for the next
  // command that writes the same file: the survey writes "\work.sub" once
  // for every directory it lists. It is used again only while the name
  // still leads to that very file and it may still be written in place.
  KeptFile kept_output_;
};

}  // namespace voidscan
