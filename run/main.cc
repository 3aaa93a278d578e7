// The voidscan executable: sets up the host (drive, terminal, keys, standard
// output), runs the driver and ends with the exit status of the run's end.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "console/console_session.h"
#include "drive/drive.h"
#include "drive/written_file.h"
#include "host/directory_attributes.h"
#include "host/host_file_system.h"
#include "host/host_files.h"
#include "host/journal_file.h"
#include "host/key_sources.h"
#include "host/memory_reserve.h"
#include "host/process_start.h"
#include "host/progress_line.h"
#include "host/stdout_sink.h"
#include "host/terminal.h"
#include "run/end_notice.h"
#include "run/run_driver.h"

using namespace voidscan;

namespace {

// The start-up refusal of a process too short of memory, address space or
// stack to run: the message alone, and the line on standard error that
// every end but "Finished!" gives, written without allocating anything.
int refuse_for_want_of_memory(LinuxFileSystem& host) {
  (void)write_all(host, 1, "\r\nOut of memory\r\n");
  (void)write_all(host, 2, "voidscan: Out of memory (7)\n");
  return err::kOutOfMemory;
}

int run_program(LinuxFileSystem& host, int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const std::string tail = command_tail(arguments);

  // A drive that cannot be opened is refused before the screen is touched.
  std::string refusal;
  std::optional<Drive> the_drive = resolve_drive(host, refusal);
  if (!the_drive) {
    (void)write_all(host, 1, "\r\n" + refusal + "\r\n");
    (void)write_all(host, 2, refusal_notice(refusal, kDriveRefusedExitStatus) + "\n");
    return kDriveRefusedExitStatus;
  }
  RunState state(host);
  state.dos.drive.set_drive(std::move(*the_drive));

  ConsoleSession& session = state.console;
  session.handles = probe_standard_handles();
  if (!session.handles.stdout_is_console) {
    session.redirected_output = std::make_unique<StdoutSink>();
    session.screen.set_redirected_output(session.redirected_output.get());
  }

  // With standard output elsewhere the terminal keeps what it shows, and the
  // passes' progress goes to standard error when that is a terminal.
  if (session.redirected_output) {
    session.progress_line = ProgressLine::on_standard_error();
    session.progress.set_line(session.progress_line.get());
  }

  session.terminal = Terminal::open();
  if (session.terminal) {
    session.screen.set_display(session.terminal->display());
    if (session.redirected_output) session.terminal->hold_picture(session.progress_line.get());
    session.terminal->take_over();
  }
  session.key_source = make_key_source(session.terminal.get());
  session.keyboard.set_source(session.key_source.get());
  // Answers from a file or pipe: Ctrl-C on the terminal still stops the run.
  if (session.terminal && session.key_source->redirected()) session.terminal->keep_signal_keys();
  // A write beyond the file size limit is reported as a full disk, and the
  // channels the run leaves open are written out at its end, however it ends,
  // as is a listing the interpreter holds back.
  report_oversized_writes();
  session.end_hooks.add([&state] { state.dos.channels.close_all(); });
  session.end_hooks.add([&state] { state.dos.interpreter.write_held(); });
  // The journal of removals, when asked for: opened at the first removal,
  // synced at the end, however the run ends.
  if (const std::optional<std::string> journal = journal_path_from_environment()) {
    state.dos.journal = std::make_unique<RemovalJournal>(
        host, *journal, state.dos.drive.drive().host_root(), wall_clock_ns());
    session.end_hooks.add([&state] { state.dos.journal->finish(); });
  }
  // Last: what every end printed reaches redirected standard output, and
  // output that could not be written there is a failure of the run, also
  // after "Finished!".
  session.end_hooks.add([&session] { session.screen.deliver_output(); });

  int exit_code = 0;
  RunEnd deciding;
  try {
    run_driver(tail, state);
  } catch (const RunEnd& end) {
    session.progress.stop();
    exit_code = run_end_sequence(end, session, &deciding);
  } catch (const std::bad_alloc&) {
    // Memory ran out in the middle of a pass: the run ends as a fatal error
    // does, never with part of a survey. The location is this entry's own
    // line.
    RunEnd end;
    end.stopped = true;
    end.error = err::kOutOfMemory;
    end.location = location_of(CallSite::current());
    session.progress.stop();
    exit_code = run_end_sequence(end, session, &deciding);
  }
  if (session.redirected_output) session.redirected_output->flush();
  if (session.terminal) session.terminal->restore();
  // Once the screen is handed back: what ended a run that did not finish,
  // where a Unix user looks for it.
  const std::string notice = end_notice(deciding, tail);
  if (!notice.empty()) {
    // A line of the screen left unfinished (after "*Break*") is ended first
    // when the notice goes to the same terminal.
    const bool screen_on_stderr =
        session.terminal && session.terminal->shows_picture() && session.handles.stderr_is_console;
    const bool mid_row = session.screen.column() != 1;
    (void)write_all(host, 2, (screen_on_stderr && mid_row ? "\r\n" : "") + notice + "\n");
  }
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  LinuxFileSystem host;
  ignore_broken_pipes();
  if (!hold_memory_reserve() || !stack_limit_allows_a_run()) return refuse_for_want_of_memory(host);
  try {
    return run_program(host, argc, argv);
  } catch (const std::bad_alloc&) {
    // Memory ran out where no run is under way to end (before the run's
    // screen is set up, or in its own end): the terminal has been put back
    // as the run's state went.
    return refuse_for_want_of_memory(host);
  }
}
