#include "console/termination.h"

#include <time.h>

#include <cstdio>

#include "console/console_session.h"
#include "dos/name_hash.h"

namespace voidscan {

namespace {

struct ErrorText {
  int number;
  std::string_view message;
};

constexpr ErrorText kErrors[] = {
    {err::kIllegalFunctionCall, "Illegal function call"},
    {err::kOutOfMemory, "Out of memory"},
    {err::kDeviceFault, "Device fault"},
    {err::kBadFileNameOrNumber, "Bad file name or number"},
    {err::kFileNotFound, "File not found"},
    {err::kBadFileMode, "Bad file mode"},
    {err::kFileAlreadyOpen, "File already open"},
    {err::kDeviceIoError, "Device I/O error"},
    {err::kDiskFull, "Disk full"},
    {err::kInputPastEnd, "Input past end of file"},
    {err::kBadFileName, "Bad file name"},
    {err::kTooManyFiles, "Too many files"},
    {err::kDeviceUnavailable, "Device unavailable"},
    {err::kPermissionDenied, "Permission denied"},
    {err::kDiskNotReady, "Disk not ready"},
    {err::kDiskMediaError, "Disk-media error"},
    {err::kPathFileAccessError, "Path/File access error"},
    {err::kPathNotFound, "Path not found"},
};

// The pause before the key wait, so that keys still arriving from before the
// report are dropped with the type-ahead rather than taken as the answer.
void pause_before_key_wait() {
  timespec pause{0, 250 * 1000 * 1000};
  while (nanosleep(&pause, &pause) != 0) {
  }
}

}  // namespace

void end_run(EndCause cause) { throw RunEnd{false, 0, {}, {}, cause}; }

void fatal_error(int error_number, CallSite where) {
  throw RunEnd{true, error_number, location_of(where), {}, EndCause::Finished};
}

void fatal_error(int error_number, std::string_view subject, CallSite where) {
  throw RunEnd{true, error_number, location_of(where), std::string(subject), EndCause::Finished};
}

void break_stop() { throw RunEnd{true, 0, {}, {}, EndCause::Finished}; }

int EndHooks::run(const std::function<void(const RunEnd&)>& report) {
  int first_error = 0;
  for (auto& hook : hooks_) {
    for (;;) {
      try {
        hook();
        break;
      } catch (const RunEnd& failure) {
        if (failure.error != 0) {
          if (first_error == 0) first_error = failure.error;
          report(failure);
        }
      }
    }
  }
  return first_error;
}

std::string_view error_message(int error_number) {
  for (const auto& e : kErrors) {
    if (e.number == error_number) return e.message;
  }
  return "Unprintable error";
}

std::string report_line(int error_number, std::string_view location) {
  std::string line(error_message(error_number));
  line += " in ";
  line += "module ";
  line += "VOIDSCAN";
  line += " at address ";
  line += location;
  return line;
}

std::string_view project_path(std::string_view file_name) {
  // Every source file lies one folder deep in the project ("system/x.cc").
  const size_t last = file_name.rfind('/');
  if (last == std::string_view::npos || last == 0) return file_name;
  const size_t folder = file_name.rfind('/', last - 1);
  return folder == std::string_view::npos ? file_name : file_name.substr(folder + 1);
}

std::string location_of(const CallSite& where) {
  // A stable pair of numbers per call site: the hash of the source file's
  // path within the project as the segment, its line as the offset. Where
  // the project was built plays no part.
  const uint32_t hash = name_hash(project_path(where.file_name()));
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X",
                static_cast<unsigned>((hash ^ (hash >> 16)) & 0xFFFF),
                static_cast<unsigned>(where.line() & 0xFFFF));
  return text;
}

int run_end_sequence(const RunEnd& end, ConsoleSession& session, RunEnd* deciding) {
  Console& screen = session.screen;
  // The first error reported decides the exit status, so that a script can
  // tell a failed run from a good one.
  int exit_status = end.error;
  if (end.error != 0) {
    screen.write_plain("\r\n" + report_line(end.error, end.location) + "\r\n");
  }
  if (deciding != nullptr) *deciding = end;
  const int hook_error = session.end_hooks.run([&](const RunEnd& failure) {
    screen.write_plain("\r\n" + report_line(failure.error, failure.location) + "\r\n");
    if (deciding != nullptr && deciding->error == 0) {
      *deciding = failure;
      deciding->stopped = end.stopped;
      deciding->cause = end.cause;
    }
  });
  if (exit_status == 0) exit_status = hook_error;
  const StandardHandles& handles = session.handles;
  if (end.stopped && handles.stdin_is_console && handles.stdout_is_console) {
    screen.write_plain("\r\nHit any key to return to system");
    screen.flush();
    pause_before_key_wait();
    session.keyboard.discard_type_ahead();
    session.keyboard.wait_for_key();
    screen.write_plain("\r\n");
  }
  screen.flush();
  if (exit_status == 0 && end.stopped) exit_status = kBreakExitStatus;
  if (exit_status == 0 && end.cause == EndCause::HelpUnknownTail) exit_status = kUsageExitStatus;
  return exit_status;
}

}  // namespace voidscan
