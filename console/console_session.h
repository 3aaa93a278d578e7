// The console side of one run: the screen, the keys, the terminal, the
// standard handles and what every end of the run must do. The entry builds
// one and hands it down; a test builds its own, so nothing of one run is
// left behind for the next.
#pragma once

#include <memory>

#include "console/keyboard.h"
#include "console/run_progress.h"
#include "console/screen.h"
#include "console/termination.h"
#include "host/output_sink.h"
#include "host/progress_line.h"
#include "host/standard_handles.h"
#include "host/terminal.h"
#include "termcodes/key_source.h"

namespace voidscan {

struct ConsoleSession {
  ConsoleSession() = default;
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  // Declared first, so that it goes last: the terminal is put back after
  // everything that may still draw on it or read its keys.
  std::unique_ptr<Terminal> terminal;  // the run's terminal; none without one
  // Standard output when it is not the terminal; none otherwise.
  std::unique_ptr<OutputSink> redirected_output;
  // Where the passes' progress is shown while the screen is not (standard
  // output elsewhere, standard error a terminal); none otherwise.
  std::unique_ptr<ProgressLine> progress_line;

  Console screen;
  Keyboard keyboard{screen};
  std::unique_ptr<KeySource> key_source;  // what `keyboard` reads, when the entry made it

  StandardHandles handles;  // whether handles 0 and 1 are the terminal
  RunProgress progress;     // counts the passes' work; drawn on `progress_line`
  EndHooks end_hooks;
};

}  // namespace voidscan
