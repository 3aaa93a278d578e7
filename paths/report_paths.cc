/*
 * Takes the input lines in order and turns each into a host path, a JSON record or a complaint. A
 * line is parsed, then resolved against the drive's tree, and, when a filter or JSON is asked for,
 * judged by the preview of Delete mode before it is written out. Two pieces of state run through
 * the whole pass: the exit status, which can only rise, and the run's set of removed directories,
 * which the preview fills. Because of that set, lines must be judged in input order and no line
 * twice. A bad or unresolved line leaves the later ones to be tried, while an unreadable
 * protection list ends the pass.
 */
#include "paths/report_paths.h"

#include <errno.h>
#include <string.h>
#include <sys/types.h>

#include <cstdio>
#include <utility>

#include "console/termination.h"
#include "dos/dos_names.h"
#include "dos/dos_path.h"
#include "dos/drive_name.h"
#include "dos/upper_case.h"
#include "dos/work_files.h"
#include "drive/dos_drive.h"
#include "host/host_files.h"
#include "modes/delete_mode.h"
#include "paths/json_records.h"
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
  // With no components the loop below adds nothing and the root itself is the answer. With root
  // "/srv/d" and steps "Abc", "x" the result is "/srv/d/Abc/x"; a root that already ends in "/"
  // gets no second one.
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

// For a line that led nowhere: the first directory on its way whose name
// has case variants, the survey reaching only one of them. Empty when none.
std::string shadowing_note(DosDrive& dos, const ReportLine& line) {
  DosTree& tree = dos.tree();
  // The last component is left out: for C:\ABC\ONLY just depth 0 is examined, since a variant
  // matters here for what lies below it.
  for (size_t depth = 0; depth + 1 < line.components.size(); ++depth) {
    const std::vector<std::string> parent(line.components.begin(),
                                          line.components.begin() + static_cast<long>(depth));
    std::vector<std::string> self = parent;
    self.push_back(line.components[depth]);
    // The last step holds the host name the tree chose for this component. If this level does not
    // resolve either, there is no winner to name and the note stays empty.
    const std::optional<std::vector<DosTree::HostStep>> steps = tree.host_steps(self);
    if (!steps) return {};
    const std::string winner = steps->back().host;
    const int fd = tree.open_directory(parent);
    if (fd < 0) return {};
    std::string other;
    tree.read_entries(fd, [&](std::string_view name, unsigned char) {
      // Names are compared in DOS upper case, so "Abc" and "abc" both match ABC, and the byte
      // comparison with the winner leaves out the one already reached. The first variant found is
      // enough.
      if (name != winner && upper_case(dos_name(name)) == line.components[depth]) other = name;
      return other.empty();
    });
    if (!other.empty()) {
      std::string prefix = kDrivePrefix;
      for (const std::string& component : self) prefix += "\\" + component;
      return " (" + prefix + " stands for \"" + printable(winner) + "\"; \"" + printable(other) +
             "\", which differs only in case, is reached only once that one is gone)";
    }
  }
  return {};
}

// One pass over the lines. It keeps references to the run state, the request and the output, so
// all three must outlive it.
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
    // The worst outcome wins whatever the order: an unresolved line (1) after a bad one (2) leaves
    // the status at 2.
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
      // Saved at once, because building the message below may change errno.
      const int error = errno;
      std::string why = "no longer resolves: ";
      why += reason_for(error);
      // Just these two errors can mean that the wanted directory sits under a case variant the
      // survey does not reach.
      if (error == ENOENT || error == ENOTDIR) why += shadowing_note(dos_, *line);
      complain(number, text, why, kPathsSomeUnresolved);
      // An unresolved line still gets a record, with an empty host path; a line that did not parse
      // gets none.
      if (request_.json) json_line(line->directory, {}, verdict::kUnresolved);
      return;
    }
    // This branch returns before the filter is looked at, so with JSON the filter selects no
    // records. A line without a yes or no answer, passed over or stopped at, writes nothing.
    if (request_.json) {
      const std::optional<bool> removed = delete_mode_removes(number, text, *line);
      if (!removed) return;
      json_line(line->directory, resolved->host_path, plan_verdict(last_verdict_));
      return;
    }
    if (request_.filter != PathsFilter::All) {
      const std::optional<bool> removed = delete_mode_removes(number, text, *line);
      // For Unprotected the right side is true, so lines with `removed` true go on; for Protected
      // it is false, so lines with `removed` false do. No answer drops the line from both lists.
      if (!removed || *removed != (request_.filter == PathsFilter::Unprotected)) return;
    }
    emit(number, resolved->host_path);
  }

  // Whether Delete mode, run now, would remove the directory at this line;
  // nullopt when the line belongs to neither list: a path at which an
  // earlier line removes a directory (Delete mode passes it over), or a
  // protection list that stops Delete mode (reported).
  std::optional<bool> delete_mode_removes(size_t number, const std::string& text,
                                          const ReportLine& line) {
    DeleteOutlook outlook;
    try {
      // judge() also marks the directory as removed, so it is called once a line; a second call
      // for the same line would find it gone already.
      outlook = preview_.judge(line);
    } catch (const RunEnd& end) {
      // The throw cut the preview short, so channels still open are closed before the pass ends.
      state_.dos.channels.close_all();
      complain(number, text,
               full_dos_name(kProtectionList) + ": " + std::string(error_message(end.error)) +
                   "; Delete mode would stop at this directory and remove nothing",
               kPathsBadInput);
      // Ends the loop in run(): later lines get neither path nor message, while paths written
      // before this one stand.
      stopped_ = true;
      return std::nullopt;
    }
    last_verdict_ = outlook.verdict;
    switch (outlook.verdict) {
      case DeleteVerdict::kRemoves:
        return true;
      case DeleteVerdict::kPassedOver:
        return std::nullopt;
      case DeleteVerdict::kDenied:
        // A denied directory counts as kept. The note is given under Unprotected, where the line
        // would otherwise drop out with no word of why.
        if (request_.filter == PathsFilter::Unprotected) {
          note(number, text,
               "voidscan /D would try and fail to remove it: " +
                   denial_reason(outlook.removal.error) + "; it is listed by --protected");
        }
        return false;
      // Protected, not empty, never removed and unresolved all count as kept.
      default:
        return false;
    }
  }

  // Why the kernel refuses this user the removal, from the error it gives.
  static std::string denial_reason(int error) {
    switch (error) {
      case EACCES:
        return "permission denied (it takes write and search permission on its parent)";
      case EROFS:
        return "read-only file system";
      case EPERM:
        return "operation not permitted (its parent has the sticky bit, and only the owner of "
               "the directory or of the parent may remove it; or the parent is immutable)";
      default:
        return ::strerror(error);
    }
  }

  // A warning about a line, which changes no exit status.
  void note(size_t number, std::string_view line, const std::string& text) {
    out_.message("voidscan-paths: warning: " + request_.source + ":" + std::to_string(number) +
                 ": " + printable(line) + ": " + text + "\n");
  }

  // A plan line's verdict: what Delete mode, run now, would do there.
  static std::string_view plan_verdict(DeleteVerdict outlook) {
    switch (outlook) {
      case DeleteVerdict::kRemoves:
        return verdict::kEmpty;
      case DeleteVerdict::kProtected:
        return verdict::kProtected;
      case DeleteVerdict::kUnresolved:
        return verdict::kUnresolved;
      // kPassedOver is listed for completeness: delete_mode_removes() answers nullopt for it, and
      // one_line() returns before asking for a plan verdict.
      case DeleteVerdict::kPassedOver:
      case DeleteVerdict::kNotEmpty:
      case DeleteVerdict::kNeverRemoved:
      case DeleteVerdict::kDenied:
        break;
    }
    return verdict::kRefused;
  }

  void json_line(const std::string& dos_path, const std::string& host_path,
                 std::string_view verdict) {
    out_.path(plan_record(dos_, dos_path, host_path, verdict, request_.started_ns));
  }

  void emit(size_t number, const std::string& host_path) {
    if (request_.null_terminated) {
      // No quoting here: a host path cannot hold a NUL, so the terminator alone keeps paths apart,
      // line breaks included.
      std::string bytes = host_path;
      bytes += '\0';
      out_.path(bytes);
      return;
    }
    // A line break alone calls for quoting. A name such as back\slash goes out as its raw bytes,
    // so readers of plain output must not unescape lines.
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
  // Initialised from state_, so it must stay declared after it.
  DeletePreview preview_{state_};
  DeleteVerdict last_verdict_ = DeleteVerdict::kRemoves;  // the last line's, for --json
};

}  // namespace

// The outlook is taken first and the directory added after, and just for kRemoves. With C:\ABC on
// two lines, the first gives kRemoves and enters the set; the second then gives kPassedOver, even
// if another case variant still stands on the disk. A RunEnd passes through to the caller with
// nothing added.
DeleteOutlook DeletePreview::judge(const ReportLine& line) {
  const DeleteOutlook outlook = delete_outlook(state_, line.directory);
  if (outlook.verdict == DeleteVerdict::kRemoves) state_.removed.add(line.directory);
  return outlook;
}

int resolve_report(RunState& state, const std::vector<std::string>& lines,
                   const PathsRequest& request, PathsOutput& out) {
  return Resolver(state, request, out).run(lines);
}

}  // namespace voidscan
