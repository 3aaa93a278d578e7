// The voidscan-paths executable: reads a report (the drive's \empty.sub, a
// file or standard input) and prints the host path of each directory it
// names. It never writes to the drive and never touches the terminal.
#include <string.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/termination.h"
#include "dos/drive_name.h"
#include "dos/work_files.h"
#include "drive/drive.h"
#include "host/directory_attributes.h"
#include "host/host_file_system.h"
#include "host/host_files.h"
#include "paths/report_paths.h"
#include "paths/restore.h"
#include "textfile/text_channel.h"
#include "textfile/text_lines.h"

using namespace voidscan;

namespace {

// The text is kept by hand: an option added to the loop in main has to be described here too.
constexpr std::string_view kHelp =
    "Usage: voidscan-paths [OPTION]... [FILE]\n"
    "Print the host path of each directory that a VOIDSCAN report names.\n"
    "\n"
    "FILE holds finding lines (C:\\X is Empty!) or plain DOS paths (C:\\X, \\X),\n"
    "one a line (CR LF, CR or LF line ends; 1Ah ends the data). With no FILE the\n"
    "drive's report C:\\EMPTY.SUB is read; with FILE - standard input.\n"
    "Names are resolved as the survey resolves them: letter case folded, a\n"
    "byte-equal name before its case variants, aliases for names with control\n"
    "characters or backslashes, * and ? as ordinary bytes.\n"
    "\n"
    "  -0, --null       end each path with a NUL byte instead of a line break\n"
    "      --unprotected  only the directories that voidscan /D would remove now,\n"
    "                   run by this user: empty at this moment, not named by\n"
    "                   C:\\NODELETE.SUB, and removable by this user (write and\n"
    "                   search permission on the parent, the sticky rule); each\n"
    "                   one the kernel would refuse is named on standard error\n"
    "      --protected  only the others: protected, no longer empty, never\n"
    "                   removed (the drive's root, its current directory), or\n"
    "                   refused to this user by the kernel\n"
    "                   (with either: a line whose path an earlier line removes,\n"
    "                   or lies below or above it, is passed over by /D: in neither)\n"
    "      --json       one JSON directory record a line instead of a path: the\n"
    "                   directory's mode, owner, times and extended attributes,\n"
    "                   with what voidscan /D would do now (a plan to restore from)\n"
    "      --restore FILE  make again each directory that the journal\n"
    "                   (VOIDSCAN_JOURNAL) or plan FILE records and that is\n"
    "                   missing now, with its mode, owner, times and attributes;\n"
    "                   nothing that exists is changed, no link is followed\n"
    "      --dry-run    with --restore: say what would be made, make nothing\n"
    "      --help       show this help and exit\n"
    "      --version    show the version and exit\n"
    "\n"
    "The drive is VOIDSCAN_DRIVE when set, else the mount point that holds the\n"
    "current directory, as for voidscan. Nothing is ever removed or written.\n"
    "Without -0 a path holding a line break is written in $'...' quoting.\n"
    "\n"
    "Exit status: 0 every line resolved; 1 a line no longer resolves (reported\n"
    "on standard error with its line number); 2 bad input or trouble (a line\n"
    "that is no DOS path, another drive letter, an unreadable file).\n"
    "With --restore: 0 everything restored (or already there); 1 a record was\n"
    "refused or could not be restored in full (reported with its line number);\n"
    "2 the file cannot be read or is not a journal.\n";

// A failed write to standard error is dropped, since there is no other channel left to report it
// on.
void say(HostFileSystem& files, std::string_view text) { (void)write_all(files, 2, text); }

// Standard output in large writes; a write that fails ends the output.
class StandardOutput : public PathsOutput {
 public:
  explicit StandardOutput(HostFileSystem& files) : files_(files) {}
  void path(std::string_view bytes) override {
    // After the first failure nothing more is collected, so the buffer does not grow for output
    // that cannot be delivered.
    if (failed_ != 0) return;
    buffer_.append(bytes);
    // Paths gather until the buffer holds at least 65,536 bytes; what remains below that waits for
    // a message or for the flush main makes at the end.
    if (buffer_.size() >= 64 * 1024) flush();
  }
  void message(std::string_view line) override {
    // The gathered paths go out first, so that on a shared terminal a message appears after the
    // paths that preceded it.
    flush();
    say(files_, line);
  }
  // Returns 0 or the error of the first write that failed. The buffer is emptied either way and
  // the error is kept, so later calls write nothing and return the same value.
  int flush() {
    if (failed_ == 0 && !buffer_.empty()) failed_ = write_all(files_, 1, buffer_);
    buffer_.clear();
    return failed_;
  }

 private:
  HostFileSystem& files_;
  std::string buffer_;
  int failed_ = 0;
};

// Returns the exit status, so that main can report the mistake and leave in one statement.
int usage_error(HostFileSystem& files, const std::string& text) {
  say(files, "voidscan-paths: " + text + "\nTry 'voidscan-paths --help' for more information.\n");
  return kPathsBadInput;
}

// The drive's report, read as the program reads its own files.
bool read_drive_report(RunState& state, std::vector<std::string>& framed) {
  // A channel failure arrives as a RunEnd exception and is turned into a message and a false
  // result. Lines read before the failure stay in framed, so the caller must look at the result
  // before using them.
  TextChannels& channels = state.dos.channels;
  try {
    channels.open(kReportFile, 1, ChannelMode::Input);
    while (channels.at_end(1) == 0) framed.push_back(channels.read_line(1));
    channels.close(1);
  } catch (const RunEnd& end) {
    // The failure may have come after the open, so the channels are closed here as well.
    channels.close_all();
    std::string text = "voidscan-paths: " + full_dos_name(kReportFile) + ": ";
    text += error_message(end.error);
    if (end.error == err::kFileNotFound) text += " (run voidscan /T to make the report)";
    say(state.dos.drive.files(), text + "\n");
    return false;
  }
  return true;
}

}  // namespace

// Reads the options, refuses combinations that do not go together, finds the drive, and then
// either restores from a journal or resolves the lines of a report. Options are checked before the
// drive is looked up, so a usage error is reported whether or not there is a drive. The host
// object is declared first because the run state and the outputs refer to it until the end.
int main(int argc, char** argv) {
  LinuxFileSystem host;
  PathsRequest request;
  std::vector<std::string> files;
  std::optional<RestoreRequest> restore;
  bool dry_run = false;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // A lone "-" counts as a file, and so does an empty argument. After "--" everything does, so a
    // file named "--json" can be given.
    if (options_end || argument == "-" || argument.empty() || argument[0] != '-') {
      files.push_back(argument);
    } else if (argument == "--") {
      options_end = true;
    } else if (argument == "-0" || argument == "--null") {
      request.null_terminated = true;
    } else if (argument == "--unprotected" || argument == "--protected") {
      const PathsFilter filter =
          argument == "--unprotected" ? PathsFilter::Unprotected : PathsFilter::Protected;
      // Giving the same filter twice is accepted; only the opposite one is refused.
      if (request.filter != PathsFilter::All && request.filter != filter) {
        return usage_error(host, "--unprotected and --protected exclude each other");
      }
      request.filter = filter;
    } else if (argument == "--json") {
      request.json = true;
    } else if (argument == "--restore") {
      // The next argument is taken as the file even when it begins with a dash.
      if (i + 1 >= argc) return usage_error(host, "--restore needs a FILE");
      // A later --restore replaces an earlier one. The dry-run flag is only a placeholder here,
      // because --dry-run may come before or after; it is filled in once all arguments are read.
      restore = RestoreRequest{argv[++i], false};
    } else if (argument.rfind("--restore=", 0) == 0) {
      // The prefix "--restore=" is 10 characters long, so substr(10) is the text after the equals
      // sign, which may be empty.
      restore = RestoreRequest{argument.substr(10), false};
    } else if (argument == "--dry-run") {
      dry_run = true;
    } else if (argument == "--help" || argument == "-h") {
      (void)write_all(host, 1, kHelp);
      return 0;
    } else if (argument == "--version") {
      (void)write_all(host, 1, "voidscan-paths (VOIDSCAN) " VOIDSCAN_VERSION "\n");
      return 0;
    } else {
      return usage_error(host, "unknown option " + argument);
    }
  }
  // These checks wait until the loop is done, because options and the file may come in any order.
  if (files.size() > 1) return usage_error(host, "one FILE at most");
  if (dry_run && !restore) return usage_error(host, "--dry-run goes with --restore");
  if (restore && (!files.empty() || request.json || request.null_terminated ||
                  request.filter != PathsFilter::All)) {
    return usage_error(host, "--restore takes no other FILE or option but --dry-run");
  }
  if (request.json && (request.null_terminated || request.filter != PathsFilter::All)) {
    return usage_error(
        host, "--json gives every line with its verdict: no -0, --unprotected or --protected");
  }
  // Read once, so that the whole run shares one start time.
  request.started_ns = wall_clock_ns();

  std::string refusal;
  std::optional<Drive> the_drive = resolve_drive(host, refusal);
  if (!the_drive) {
    say(host, "voidscan-paths: " + refusal + "\n");
    return kPathsBadInput;
  }
  RunState state(host);
  // The drive has to be in place before the journal is restored or the report is read, as both
  // work through state.dos.
  state.dos.drive.set_drive(std::move(*the_drive));

  if (restore) {
    restore->dry_run = dry_run;
    StandardOutput out(host);
    int status = restore_journal(state.dos.drive, *restore, out);
    // The last output may still be in the buffer, and an earlier write failure shows up only here.
    // Either way the status becomes 2, so that cut-off output does not pass for success.
    if (const int error = out.flush()) {
      say(host, std::string("voidscan-paths: standard output: ") + ::strerror(error) + "\n");
      status = 2;
    }
    return status;
  }

  std::vector<std::string> framed;
  if (files.empty()) {
    request.source = full_dos_name(kReportFile);
    if (!read_drive_report(state, framed)) return kPathsBadInput;
  } else {
    std::string bytes;
    // Even after "--" a lone "-" means standard input; a file of that name needs a path such as
    // "./-".
    const bool from_stdin = files[0] == "-";
    // The source is a name for messages, with breaking bytes escaped; the file itself is opened by
    // its raw name.
    request.source = from_stdin ? "(standard input)" : printable(files[0]);
    const int error = from_stdin ? read_all(host, 0, bytes) : read_host_file(host, files[0], bytes);
    if (error != 0) {
      say(host, "voidscan-paths: " + request.source + ": " + ::strerror(error) + "\n");
      return kPathsBadInput;
    }
    framed = text_lines(bytes);
  }

  StandardOutput out(host);
  // Both ways of reading give framed lines, and report_lines cuts these again at any line feed
  // left inside them before they are resolved.
  int status = resolve_report(state, report_lines(framed), request, out);
  if (const int error = out.flush()) {
    say(host, std::string("voidscan-paths: standard output: ") + ::strerror(error) + "\n");
    status = kPathsBadInput;
  }
  return status;
}
