#include "system/builtin_interpreter.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/termination.h"
#include "dos/dos_names.h"
#include "dos/dos_path.h"
#include "dos/dos_pattern.h"
#include "dos/drive_name.h"
#include "dos/upper_case.h"
#include "dos/work_files.h"
#include "drive/directory_memory.h"
#include "drive/dos_drive.h"
#include "drive/kept_file.h"
#include "drive/own_file.h"
#include "drive/written_file.h"
#include "host/directory_reader.h"
#include "host/host_errors.h"
#include "host/host_file_system.h"
#include "system/command_line.h"
#include "system/directory_listing.h"
#include "system/recursive_listing.h"

namespace voidscan {

namespace {

std::optional<DosPath> parse(const DosDrive& dos, std::string_view path) {
  return parse_dos_path(path, dos.drive().current_components());
}

// A name the interpreter may create: nothing that breaks a path or a line,
// and not one of the host's own "." and "..". A path that names one file
// takes "*" and "?" as bytes of the name.
bool creatable_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return is_own_dos_name(name);
}

// Where a command's standard output goes.
struct Output {
  bool wanted = false;  // false: nowhere (no redirection, or NUL)
  UniqueFd fd;
  off_t old_size = 0;   // what an existing file held before this command
  off_t written = -1;   // what this command wrote, when it knows
  bool rewind = false;  // the descriptor is not at the file's start
  dev_t device = 0;     // the file written, once it is a regular file of one link
  ino_t inode = 0;
  std::string shown_name;  // "C:\\WORK.SUB": what a failure to write it names
};

// The full DOS name of `path`, upper-cased, as a failure names it.
std::string shown_name_of(const DosPath& path) {
  std::string name = kDriveRoot;
  for (const std::string& component : path.directory) name += component + "\\";
  return upper_case(name + path.name);
}

// The listing that a command cannot write to the drive (a full or
// write-protected disk) ends the run with that error: the file it leaves
// would be taken for a complete listing, and a survey that silently saw less
// of the drive would be a failure reported as success.
[[noreturn]] void output_failed(int host_errno, HostAction action, std::string_view subject,
                                const CallSite& where) {
  fatal_error(error_number_for(host_errno != 0 ? host_errno : EIO, action), subject, where);
}

// Out of descriptors or memory: whatever the command would write now would
// show less than the disk holds.
bool lacks_resource(int host_errno) {
  return host_errno == EMFILE || host_errno == ENFILE || host_errno == ENOMEM;
}

[[noreturn]] void out_of_resource(int host_errno, std::string_view subject, const CallSite& where) {
  fatal_error(host_errno == ENOMEM ? err::kOutOfMemory : err::kTooManyFiles, subject, where);
}

// openat, with the tree's spare descriptors let go of as long as none is free.
int open_target(DosDrive& dos, int dir_fd, const char* name, int flags) {
  for (;;) {
    const int fd = dos.files().open_at(dir_fd, name, flags, 0666);
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || !dos.tree().release_spare(dir_fd)) {
      return fd;
    }
  }
}

// Opens or creates the redirection target. Only a file that may be written
// in place is ever written (written_file.h): anything else under the name
// (a link, a FIFO, a device, a directory, a file of further links, of
// another user or mounted over the name) is left as it is, and the run ends
// with its error, as a refusing disk does: the survey must not go on
// without its listing, nor write into a file that is not its own.
std::optional<Output> open_output(DosDrive& dos, KeptFile& kept,
                                  const std::optional<std::string>& target, const CallSite& where) {
  Output out;
  if (!target) return out;
  const std::optional<DosPath> path = parse(dos, *target);
  if (!path) return std::nullopt;
  if (upper_case(path->name) == "NUL") return out;
  if (!creatable_name(path->name)) return std::nullopt;
  out.shown_name = shown_name_of(*path);
  DosTree& tree = dos.tree();
  HostFileSystem& files = dos.files();
  const int dir_fd = tree.open_directory(path->directory);
  if (dir_fd < 0 && lacks_resource(errno)) out_of_resource(errno, out.shown_name, where);
  if (dir_fd < 0) return std::nullopt;
  const auto take = [&](UniqueFd fd, const struct stat& st, bool rewind) {
    // What the run writes under a work file's name is its own work file
    // (the listing file, rewritten for every directory, is recorded once).
    if (path->directory.empty()) {
      const std::string upper = upper_case(path->name);
      Identity id;
      if (!dos.work_files().records(upper, st.st_dev, st.st_ino) && files.identify(fd.get(), id)) {
        dos.work_files().made(upper, id, UniqueFd(files.duplicate(fd.get())));
      }
    }
    out.fd = std::move(fd);
    out.rewind = rewind;  // a kept one is wherever the last command left it
    out.wanted = true;
    out.old_size = st.st_size;
    out.device = st.st_dev;
    out.inode = st.st_ino;
    return std::move(out);
  };
  {
    struct stat st;
    if (kept.writable_again(dos, tree, dir_fd, path->name, st)) {
      return take(std::move(kept.fd), st, true);
    }
  }
  const std::optional<std::string> host = tree.find_entry(dir_fd, path->name);
  const std::string name = host ? *host : path->name;
  if (host && kept.fd.valid()) {
    struct stat st;
    if (files.stat_at(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && kept.is(st) &&
        writable_in_place(dos, kept.fd.get())) {
      return take(std::move(kept.fd), st, true);
    }
  }
  // A file kept in place is rewritten from its start and cut to its new
  // length afterwards: cutting a file to nothing first makes some file
  // systems write it out to disk at every close, and this file is rewritten
  // for every directory.
  UniqueFd fd = open_for_writing(dos, dir_fd, name, O_WRONLY, new_file_mode(path->directory, name));
  struct stat st;
  if (!fd.valid() || files.stat_open(fd.get(), &st) != 0) {
    if (lacks_resource(errno)) out_of_resource(errno, out.shown_name, where);
    output_failed(errno, HostAction::OpenWrite, out.shown_name, where);
  }
  return take(std::move(fd), st, false);
}

// Cuts a file rewritten in place to what this command wrote. Whether the
// file now holds just the bytes the command knows it wrote from the start.
bool finish_output(HostFileSystem& files, const Output& output) {
  if (!output.wanted) return false;
  if (output.old_size == 0) return output.written >= 0;
  // A command that wrote nothing through a descriptor left elsewhere by the
  // last one has written nothing from the start.
  off_t written = output.written;
  if (written < 0) written = output.rewind ? 0 : files.seek(output.fd.get(), 0, SEEK_CUR);
  if (written >= 0 && output.old_size > written) {
    if (files.truncate(output.fd.get(), written) != 0) return false;
  }
  return output.written >= 0;
}

// Writes the whole of `bytes` from the start of the file.
bool write_from_start(HostFileSystem& files, int fd, std::string_view bytes) {
  off_t at = 0;
  while (!bytes.empty()) {
    const long wrote = files.write_at(fd, bytes.data(), bytes.size(), at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(wrote));
    at += wrote;
  }
  return true;
}

bool only_switches(const CommandLine& command, std::string_view allowed) {
  return std::all_of(command.switches.begin(), command.switches.end(), [&](const std::string& s) {
    return s.size() == 1 && allowed.find(s[0]) != std::string_view::npos;
  });
}

// The path a DIR command lists, into `path`: "DIR C:\A" lists A when A is a
// directory, as "DIR C:\A\*.*" does. false for a path that leads nowhere.
bool listed_path(DosDrive& dos, const CommandLine& command, DosPath& path) {
  if (!parse_dos_path(command.arguments, dos.drive().current_components(), path)) return false;
  if (!path.name.empty() && !has_wildcards(path.name)) {
    std::vector<std::string> whole = all_components(path);
    if (dos.tree().open_directory(whole) >= 0) {
      path.directory = std::move(whole);
      path.name.clear();
    }
  }
  if (path.name.empty()) path.name = "*.*";
  return true;
}

// What a path that leads nowhere lists: no empty directory.
void unlisted_path(std::string& listing) {
  listing = unlisted_reason(ENOENT);
  listing += "\r\n";
}

// The listing of the one directory `command` names, into `listing`, with
// the room `room`.
void compose_listing(DosDrive& dos, const CommandLine& command, const CallSite& where,
                     std::string& listing, ListedRoom& room) {
  const DosPath& path = room.path;
  std::string& dos_path = room.dos_path;
  if (!listed_path(dos, command, room.path)) {
    unlisted_path(listing);
    return;
  }
  DosTree& tree = dos.tree();
  const DosTree::View dir = tree.view_directory(path.directory, &dos_path);
  int host_error = dir.valid() ? 0 : errno;
  if (!dir.valid()) {
    if (lacks_resource(host_error)) out_of_resource(host_error, shown_name_of(path), where);
    dos_path = kDriveRoot;
    for (const std::string& component : path.directory) dos_path += component + "\\";
  }
  directory_listing(tree, dir, dos_path, path.name, host_error, listing, room.entries);
  if (lacks_resource(host_error)) out_of_resource(host_error, dos_path, where);
}

bool is_recursive(const CommandLine& command) {
  return std::find(command.switches.begin(), command.switches.end(), "S") != command.switches.end();
}

// Writes a listing of one directory from the start of the command's output.
void write_listing(HostFileSystem& files, Output& output, std::string_view listing,
                   const CallSite& where) {
  if (!write_from_start(files, output.fd.get(), listing))
    output_failed(errno, HostAction::Write, output.shown_name, where);
  output.written = static_cast<off_t>(listing.size());
}

// `listing` receives what a listing of one directory wrote, or holds it
// already when `composed`, with the room `room`.
void run_dir(DosDrive& dos, Keyboard& keyboard, const CommandLine& command, Output& output,
             const CallSite& where, std::string& listing, ListedRoom& room, bool composed) {
  // A listing that goes nowhere has no effect at all.
  if (!output.wanted) return;
  HostFileSystem& files = dos.files();
  if (!is_recursive(command)) {
    if (!composed) compose_listing(dos, command, where, listing, room);
    write_listing(files, output, listing, where);
    return;
  }
  const DosPath& path = room.path;
  std::string& dos_path = room.dos_path;
  if (!listed_path(dos, command, room.path)) {
    unlisted_path(listing);
    write_listing(files, output, listing, where);
    return;
  }
  DosTree& tree = dos.tree();
  const int dir_fd = tree.open_directory(path.directory, &dos_path);
  if (dir_fd < 0 && lacks_resource(errno)) out_of_resource(errno, shown_name_of(path), where);
  if (dir_fd < 0) return;
  // The walk gets a descriptor of its own, so it may read and close it as
  // it likes without disturbing the tree's.
  UniqueFd start(open_target(dos, dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (output.rewind) {
    if (files.seek(output.fd.get(), 0, SEEK_SET) != 0)
      output_failed(errno, HostAction::Write, output.shown_name, where);
    output.rewind = false;
  }
  if (!start.valid() && lacks_resource(errno)) out_of_resource(errno, dos_path, where);
  int exhausted = 0;
  std::shared_ptr<const DirectoryMemory> seen;
  const bool written =
      !start.valid() || write_recursive_listing(files, dos.drive(), tree, start.get(), dos_path,
                                                output.fd.get(), &exhausted, &keyboard, &seen);
  // What the walk read serves the looks at those directories that follow,
  // while they are as it saw them.
  if (seen) tree.recall_from(std::move(seen));
  // A listing that had to leave directories out would be taken for the
  // whole drive.
  if (exhausted != 0) out_of_resource(exhausted, dos_path, where);
  if (!written) output_failed(errno, HostAction::Write, output.shown_name, where);
}

// DEL deletes only the program's own files (own_file.h): a regular file of
// the drive's mount, not a mount root, the effective user's, with one link.
// Without a wildcard it takes every entry that answers to the name, in any
// letter case; with one, the ordinary entries (files and links, not hidden)
// the pattern takes. Anything else it takes (a link, a FIFO, a directory,
// another user's file, a file of further links or mounted over the name) is
// never deleted: once the program's own are gone, the run ends with
// "Path/File access error", since a name the program works under is held
// by a file that is not its own.
void run_del(DosDrive& dos, const CommandLine& command, const CallSite& where) {
  const std::optional<DosPath> path = parse(dos, command.arguments);
  if (!path || path->name.empty()) return;
  DosTree& tree = dos.tree();
  HostFileSystem& files = dos.files();
  const int dir_fd = tree.open_directory(path->directory);
  if (dir_fd < 0) return;
  const bool wildcards = has_wildcards(path->name);
  const std::string wanted = upper_case(path->name);
  std::vector<std::string> taken;
  tree.read_entries(dir_fd, [&](std::string_view name, unsigned char type) {
    if (wildcards) {
      if (dos_pattern_matches(path->name, dos_name(name)) &&
          is_ordinary(name, entry_kind(files, dir_fd, name, type))) {
        taken.emplace_back(name);
      }
    } else if (upper_case(dos_name(name)) == wanted) {
      taken.emplace_back(name);
    }
    return true;
  });
  bool foreign = false;
  for (const std::string& host : taken) {
    Identity id;
    if (!files.identify_at(dir_fd, host.c_str(), id)) continue;  // gone meanwhile
    if (!is_own_file(dos.drive(), id)) {
      foreign = true;
      continue;
    }
    // unlinkat without AT_REMOVEDIR cannot take a directory, even one that
    // has been put in a file's place meanwhile.
    if (files.unlink_at(dir_fd, host.c_str(), 0) == 0 && path->directory.empty()) {
      dos.work_files().gone(upper_case(dos_name(host)));
    }
  }
  if (foreign) fatal_error(err::kPathFileAccessError, shown_name_of(*path), where);
}

void run_ren(DosDrive& dos, const CommandLine& command, const CallSite& where) {
  const std::vector<std::string> names = split_arguments(command.arguments);
  if (names.size() != 2) return;
  const std::optional<DosPath> from = parse(dos, names[0]);
  const std::optional<DosPath> to = parse(dos, names[1]);
  if (!from || !to || from->name.empty()) return;
  if (!creatable_name(to->name)) return;
  // The new name stays in the old one's directory; a path on it may only
  // repeat that directory.
  if (names[1].find_first_of("\\:") != std::string::npos) {
    if (to->directory.size() != from->directory.size()) return;
    for (size_t i = 0; i < to->directory.size(); ++i) {
      if (upper_case(to->directory[i]) != upper_case(from->directory[i])) return;
    }
  }
  DosTree& tree = dos.tree();
  HostFileSystem& files = dos.files();
  const int dir_fd = tree.open_directory(from->directory);
  if (dir_fd < 0) return;
  const std::optional<std::string> old_host = tree.find_entry(dir_fd, from->name);
  if (!old_host || is_hidden_name(*old_host)) return;
  // The file renamed becomes the file of its new name, which the program
  // reads as its own: only one that it may write in place goes.
  Identity id;
  if (!files.identify_at(dir_fd, old_host->c_str(), id) || !writable_in_place(dos.drive(), id)) {
    return;
  }
  // A target that exists under any letter case stops the rename, as on DOS.
  // Where the new name is a work file's, the run would go on to read what
  // holds the name as its own: it ends instead, and that file is never read.
  const bool work_file = from->directory.empty() && is_work_file_name(upper_case(to->name));
  const std::optional<std::string> existing = tree.find_entry(dir_fd, to->name);
  if (existing && *existing != *old_host) {
    if (work_file) fatal_error(err::kPathFileAccessError, shown_name_of(*to), where);
    return;
  }
  if (files.rename_at(dir_fd, old_host->c_str(), dir_fd, to->name.c_str(), RENAME_NOREPLACE) != 0) {
    if (work_file && errno == EEXIST)
      fatal_error(err::kPathFileAccessError, shown_name_of(*to), where);
    return;
  }
  if (from->directory.empty()) {
    dos.work_files().renamed(upper_case(dos_name(*old_host)), upper_case(to->name), id);
  }
}

}  // namespace

void BuiltinInterpreter::run(Keyboard& keyboard, std::string_view command_line, CallSite where) {
  const std::optional<CommandLine> command = parse_command_line(command_line);
  if (command) run_parsed(keyboard, *command, where);
}

bool BuiltinInterpreter::may_hold(std::string_view pattern, std::string_view target) const {
  if (!kept_output_.fd.valid() || kept_length_ < 0 || target != kept_target_) return false;
  const std::optional<size_t> depth =
      dos_path_depth(pattern, dos_.drive().current_components().size());
  return depth && *depth > kept_target_depth_;
}

std::optional<std::string_view> BuiltinInterpreter::list(Keyboard& keyboard,
                                                         std::string_view pattern,
                                                         std::string_view target, CallSite where) {
  listing_command_.verb = "DIR";
  listing_command_.arguments = pattern;
  listing_command_.switches.clear();
  listing_command_.output = target;
  if (may_hold(pattern, target)) {
    compose_listing(dos_, listing_command_, where, listing_, listed_);
    if (static_cast<long>(listing_.size()) <= kept_length_) {
      // Both keep their room: the one held now is handed back.
      std::swap(listing_, held_listing_);
      held_ = true;
      held_where_ = where;
      return std::string_view(held_listing_);
    }
    // Written now: once its target is open, it replaces the one held. A
    // command that opened nothing leaves the file as the last one would
    // have, so that one is written.
    const bool holds = run_parsed(keyboard, listing_command_, where, true);
    write_held();
    if (!holds) return std::nullopt;
    return std::string_view(listing_);
  }
  write_held();
  if (!run_parsed(keyboard, listing_command_, where)) return std::nullopt;
  return std::string_view(listing_);
}

void BuiltinInterpreter::after_external_command() {
  // What another interpreter did is known only by what it left: the file
  // under each work file's name is the run's own where it passes the
  // ownership rule, and nothing of the run's own is there otherwise.
  DosTree& tree = dos_.tree();
  const int root = tree.open_directory({});
  if (root < 0) return;
  for (const char* name : kWorkFileNames) {
    const std::string upper = upper_case(name);
    const std::optional<std::string> host = tree.find_entry(root, name);
    UniqueFd pin;
    if (host) pin.reset(dos_.files().open_at(root, host->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    Identity id;
    if (pin.valid() && dos_.files().identify(pin.get(), id) && is_own_file(dos_.drive(), id)) {
      dos_.work_files().made(upper, id, std::move(pin));
    } else {
      dos_.work_files().gone(upper);
    }
  }
}

void BuiltinInterpreter::write_held() {
  if (!held_) return;
  held_ = false;
  kept_length_ = -1;
  std::optional<Output> output = open_output(dos_, kept_output_, kept_target_, held_where_);
  if (!output || !output->wanted) return;
  write_listing(dos_.files(), *output, held_listing_, held_where_);
  const bool holds = finish_output(dos_.files(), *output);
  keep_output(std::move(output->fd), output->device, output->inode, kept_target_,
              holds ? static_cast<long>(output->written) : -1);
}

void BuiltinInterpreter::keep_output(UniqueFd fd, dev_t device, ino_t inode,
                                     const std::string& target, long listing_length) {
  kept_output_.keep(std::move(fd), device, inode);
  kept_target_ = target;
  const std::optional<size_t> depth =
      dos_path_depth(kept_target_, dos_.drive().current_components().size());
  kept_target_depth_ = depth.value_or(0);
  kept_length_ = depth ? listing_length : -1;
}

bool BuiltinInterpreter::run_parsed(Keyboard& keyboard, const CommandLine& command,
                                    const CallSite& where, bool composed) {
  const bool dir = command.verb == "DIR";
  if (!dir && command.verb != "DEL" && command.verb != "REN") return false;
  if (!only_switches(command, dir ? "SU" : "")) return false;
  // Any command but the listing that replaces it may see the file held.
  if (!composed) write_held();
  std::optional<Output> output = open_output(dos_, kept_output_, command.output, where);
  if (!output) return false;
  if (composed && output->wanted) held_ = false;
  bool holds_listing = false;
  if (dir) {
    run_dir(dos_, keyboard, command, *output, where, listing_, listed_, composed);
    holds_listing = finish_output(dos_.files(), *output);
    if (output->wanted && output->inode != 0) {
      keep_output(
          std::move(output->fd), output->device, output->inode, *command.output,
          holds_listing && !is_recursive(command) ? static_cast<long>(output->written) : -1);
    }
  } else {
    // Whatever the command did to the kept file, the next listing is
    // written at its own command.
    kept_length_ = -1;
    if (command.verb == "DEL") {
      run_del(dos_, command, where);
    } else {
      run_ren(dos_, command, where);
    }
  }
  return holds_listing;
}

}  // namespace voidscan
