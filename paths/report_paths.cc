#include "paths/report_paths.h"

#include <errno.h>
#include <string.h>
#include <sys/types.h>

#include <cstdio>
#include <set>
#include <utility>

#include "console/termination.h"
#include "dos/dos_names.h"
#include "dos/dos_path.h"
#include "dos/upper_case.h"
#include "dos/work_files.h"
#include "modes/delete_mode.h"
#include "paths/json_records.h"
#include "platform/directory_reader.h"
#include "platform/dos_drive.h"
#include "platform/file_identity.h"
#include "platform/host_files.h"
#include "textfile/text_channel.h"

namespace voidscan {

namespace {

// Why the directory part of a line led nowhere, from the tree's errno.
std::string_view reason_for(int error) {
  switch (error) {
    case ENOENT:
      return "no such directory";
    case ENOTDIR:
      return "not a directory (a file or a symbolic link stands there)";
    case EXDEV:
      return "on another file system (the survey enters no mount)";
    case EACCES:
    case EPERM:
      return "permission denied";
    default:
      return "cannot be reached";
  }
}

struct Resolved {
  std::vector<DosTree::HostStep> steps;
  std::string host_path;
};

// The host path of the directory `components` name, resolved as the survey
// resolves a candidate; nullopt with errno set when it leads nowhere.
std::optional<Resolved> resolve(DosDrive& dos, const std::vector<std::string>& components) {
  Resolved out;
  out.host_path = dos.drive().host_root();
  std::optional<std::vector<DosTree::HostStep>> steps = dos.tree().host_steps(components);
  if (!steps) return std::nullopt;
  out.steps = std::move(*steps);
  for (const DosTree::HostStep& step : out.steps) {
    if (out.host_path.empty() || out.host_path.back() != '/') out.host_path += '/';
    out.host_path += step.host;
  }
  return out;
}

// Pass 2's emptiness test, made directly on the open directory `fd`: no
// entry at all where the interpreter's listing would show one (every entry
// but "." and "..", hidden and system ones included). Its quick first stage,
// the find-first test for an ordinary file, can only ever find such an entry,
// so it decides nothing this does not. A directory that cannot be read
// through counts as holding something.
bool empty_now(DosDrive& dos, int fd) {
  bool holds = false;
  const bool read = dos.tree().read_entries(fd, [&](std::string_view name, unsigned char type) {
    holds = entry_kind(dos.files(), fd, name, type) != EntryKind::Gone;
    return !holds;
  });
  return read && !holds;
}

// Whether remove_directory refuses the directory, open as `fd`, whatever it
// holds: the drive's root, its current directory, a mount point.
bool never_removed(DosDrive& dos, const Resolved& resolved, int fd) {
  if (resolved.steps.empty()) return true;
  const DosTree::HostStep& last = resolved.steps.back();
  const Drive& d = dos.drive();
  if (last.device == d.current_device() && last.inode == d.current_inode()) return true;
  Identity id;
  return dos.files().identify(fd, id) && id.mount_root;
}

// For a line that led nowhere: the first directory on its way whose name
// has case variants, the survey reaching only one of them. Empty when none.
std::string shadowing_note(DosDrive& dos, const ReportLine& line) {
  DosTree& tree = dos.tree();
  for (size_t depth = 0; depth + 1 < line.components.size(); ++depth) {
    const std::vector<std::string> parent(line.components.begin(),
                                          line.components.begin() + static_cast<long>(depth));
    std::vector<std::string> self = parent;
    self.push_back(line.components[depth]);
    const std::optional<std::vector<DosTree::HostStep>> steps = tree.host_steps(self);
    if (!steps) return {};
    const std::string winner = steps->back().host;
    const int fd = tree.open_directory(parent);
    if (fd < 0) return {};
    std::string other;
    tree.read_entries(fd, [&](std::string_view name, unsigned char) {
      if (name != winner && upper_case(dos_name(name)) == line.components[depth]) other = name;
      return other.empty();
    });
    if (!other.empty()) {
      std::string prefix = "C:";
      for (const std::string& component : self) prefix += "\\" + component;
      return " (" + prefix + " stands for \"" + printable(winner) + "\"; \"" + printable(other) +
             "\", which differs only in case, is reached only once that one is gone)";
    }
  }
  return {};
}

class Resolver {
 public:
  Resolver(RunState& state, const PathsRequest& request, PathsOutput& out)
      : state_(state), dos_(state.dos.drive), request_(request), out_(out) {}

  int run(const std::vector<std::string>& lines) {
    for (size_t i = 0; i < lines.size() && !stopped_; ++i) {
      if (!lines[i].empty()) one_line(i + 1, lines[i]);
    }
    return status_;
  }

 private:
  void complain(size_t number, std::string_view line, std::string_view text, int status) {
    std::string message = "voidscan-paths: ";
    message += request_.source;
    message += ':';
    message += std::to_string(number);
    message += ": ";
    message += printable(line);
    message += ": ";
    message += text;
    message += '\n';
    out_.message(message);
    if (status > status_) status_ = status;
  }

  void one_line(size_t number, const std::string& text) {
    std::string problem;
    const std::optional<ReportLine> line = parse_report_line(text, problem);
    if (!line) {
      complain(number, text, problem, kPathsBadInput);
      return;
    }
    const std::optional<Resolved> resolved = resolve(dos_, line->components);
    if (!resolved) {
      const int error = errno;
      std::string why = "no longer resolves: ";
      why += reason_for(error);
      if (error == ENOENT || error == ENOTDIR) why += shadowing_note(dos_, *line);
      complain(number, text, why, kPathsSomeUnresolved);
      if (request_.json) json_line(line->directory, {}, verdict::kUnresolved);
      return;
    }
    std::string host_path = resolved->host_path;
    if (request_.json) {
      protected_ = false;
      const std::optional<bool> removed =
          delete_mode_removes(number, text, *line, *resolved, host_path);
      if (!removed) return;
      json_line(line->directory, host_path,
                *removed     ? verdict::kEmpty
                : protected_ ? verdict::kProtected
                             : verdict::kRefused);
      return;
    }
    if (request_.filter != PathsFilter::All) {
      std::optional<bool> removed = delete_mode_removes(number, text, *line, *resolved, host_path);
      if (!removed) return;
      if (*removed != (request_.filter == PathsFilter::Unprotected)) return;
    }
    emit(number, host_path);
  }

  // Whether Delete mode, run now, would remove the directory; nullopt when
  // this line cannot tell (reported). `host_path` becomes the directory the
  // line stands for by then, when an earlier line removed another.
  std::optional<bool> delete_mode_removes(size_t number, const std::string& text,
                                          const ReportLine& line, const Resolved& resolved,
                                          std::string& host_path) {
    if (removed_at_.count(host_path) != 0) return successor_removed(line, host_path);
    const int fd = dos_.tree().open_directory(line.components);
    if (fd < 0 || never_removed(dos_, resolved, fd) || !empty_now(dos_, fd)) return false;
    bool named = false;
    try {
      if (!list_checked_) check_protection_list();
      named = protection_list_names(state_, line.directory);
    } catch (const RunEnd& end) {
      state_.dos.channels.close_all();
      complain(number, text,
               "C:\\NODELETE.SUB: " + std::string(error_message(end.error)) +
                   "; Delete mode would stop at this directory and remove nothing",
               kPathsBadInput);
      stopped_ = true;
      return std::nullopt;
    }
    protected_ = named;
    if (named) return false;
    removed_at_.insert(host_path);
    return true;
  }

  // A name whose directory an earlier line removes: Delete mode takes it
  // again, and then it stands for the next directory that answers to it by
  // the same rule (a byte-equal DOS name, else the first in byte order), one
  // that differs only in case. Its protection is the name's, which did not
  // protect the first; so it goes when it is empty and removable.
  bool successor_removed(const ReportLine& line, std::string& host_path) {
    const std::string parent_host = host_path.substr(0, host_path.rfind('/'));
    const std::vector<std::string> parent(line.components.begin(), line.components.end() - 1);
    DosTree& tree = dos_.tree();
    const int parent_fd = tree.open_directory(parent);
    if (parent_fd < 0) return true;
    const std::string& wanted = line.components.back();
    std::optional<std::string> winner;
    tree.read_entries(parent_fd, [&](std::string_view name, unsigned char) {
      const std::string dos = dos_name(name);
      if (upper_case(dos) != wanted ||
          removed_at_.count(parent_host + "/" + std::string(name)) != 0) {
        return true;
      }
      if (dos == wanted) {
        winner = std::string(name);
        return false;
      }
      if (!winner || name < *winner) winner = std::string(name);
      return true;
    });
    // None left: the line names what is already gone, by the earlier line.
    if (!winner) return true;
    host_path = parent_host + "/" + *winner;
    const Drive& d = dos_.drive();
    const DirectoryLook look = look_at_directory(dos_.files(), parent_fd, *winner, d.device());
    if (!look.directory || look.mount_root || !look.empty ||
        (d.current_device() == d.device() && d.current_inode() == look.inode)) {
      return false;
    }
    removed_at_.insert(host_path);
    return true;
  }

  // Once per run: a protection list written with LF line ends is one single
  // line to Delete mode, which protects nothing; say so.
  void check_protection_list() {
    list_checked_ = true;
    TextChannels& channels = state_.dos.channels;
    channels.open(kProtectionList, 3, ChannelMode::Input);
    bool lf_inside = false;
    while (channels.at_end(3) == 0 && !lf_inside) {
      lf_inside = channels.read_line(3).find('\n') != std::string::npos;
    }
    channels.close(3);
    if (lf_inside) {
      out_.message(
          "voidscan-paths: warning: C:\\NODELETE.SUB has lines ended by LF alone; Delete mode "
          "reads them as one line, which protects nothing (end them with CR LF)\n");
    }
  }

  void json_line(const std::string& dos_path, const std::string& host_path,
                 std::string_view verdict) {
    out_.path(plan_record(dos_, dos_path, host_path, verdict, request_.started_ns));
  }

  void emit(size_t number, const std::string& host_path) {
    if (request_.null_terminated) {
      std::string bytes = host_path;
      bytes += '\0';
      out_.path(bytes);
      return;
    }
    if (host_path.find('\n') == std::string::npos) {
      out_.path(host_path + '\n');
      return;
    }
    out_.path(shell_quoted(host_path) + '\n');
    out_.message("voidscan-paths: warning: " + request_.source + ":" + std::to_string(number) +
                 ": the host path holds a line break; written in $'...' quoting (use -0 for "
                 "raw paths)\n");
  }

  RunState& state_;
  DosDrive& dos_;
  const PathsRequest& request_;
  PathsOutput& out_;
  int status_ = kPathsAllResolved;
  bool stopped_ = false;
  bool list_checked_ = false;
  bool protected_ = false;            // the last line was named by the protection list
  std::set<std::string> removed_at_;  // host paths of the directories Delete mode removes
};

}  // namespace

int resolve_report(RunState& state, const std::vector<std::string>& lines,
                   const PathsRequest& request, PathsOutput& out) {
  return Resolver(state, request, out).run(lines);
}

}  // namespace voidscan
