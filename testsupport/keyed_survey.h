// For tests: both passes of a survey in this process on a temporary drive,
// with keys from a test's keyboard that the test types at the moments it
// chooses (a call of the file system, a point between two directories, a
// wait for a key), and the end sequence as the program's entry runs it, so
// that a stopped survey leaves the screen, the work files and the exit
// status a run at the terminal leaves.
#pragma once

#include <fcntl.h>
#include <stdlib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/termination.h"
#include "console/test_keys.h"
#include "drive/drive.h"
#include "modes/run_state.h"
#include "run/run_driver.h"
#include "testsupport/both_passes.h"
#include "testsupport/hooked_file_system.h"
#include "testsupport/temp_drive.h"

namespace voidscan::testing {

// The keys of a test's keyboard, with a hook at each point between two
// directories (before the keyboard looks there for a Ctrl-C) and at each wait
// for a key, where the test may type.
class ScriptedKeySource : public testing_keys::TestKeySource {
 public:
  using TestKeySource::TestKeySource;

  std::function<void()> at_look;  // a point between two directories
  std::function<void()> at_wait;  // the line editor waits for a key

  bool break_waiting() override {
    if (at_look) at_look();
    return TestKeySource::break_waiting();
  }
  std::optional<PcKey> wait() override {
    if (at_wait) at_wait();
    return TestKeySource::wait();
  }
  // A single-key wait polls until a key comes: one that never comes ends
  // the wait as input that has run out does, rather than hanging the test.
  std::optional<PcKey> poll() override {
    std::optional<PcKey> key = TestKeySource::poll();
    empty_polls_ = key ? 0 : empty_polls_ + 1;
    return key;
  }
  bool at_end() const override { return TestKeySource::at_end() || empty_polls_ > kPatience; }

 private:
  static constexpr int kPatience = 50;
  int empty_polls_ = 0;
};

// One survey run: the drive, its file system (hooked), the keyboard and the
// run's state. The screen is the Console's own 80x25 grid, standard input
// and output the terminal, unless the test redirects the output.
class KeyedSurvey {
 public:
  explicit KeyedSurvey(bool redirected_keys = false) : keys(redirected_keys) {
    ::unsetenv("COMSPEC");
    state.dos.drive.set_drive(std::move(*Drive::open(files, drive.path())));
    state.console.keyboard.set_source(&keys);
    state.console.handles = {true, true, true};
    state.root = "\\";
    // As the entry: the channels the run leaves open are written out at its
    // end, however it ends, as is a listing the interpreter holds back.
    state.console.end_hooks.add([this] { state.dos.channels.close_all(); });
    state.console.end_hooks.add([this] { state.dos.interpreter.write_held(); });
  }
  ~KeyedSurvey() {
    files.before = nullptr;
    state.console.keyboard.set_source(nullptr);
    state.dos.channels.close_all();
  }
  KeyedSurvey(const KeyedSurvey&) = delete;
  KeyedSurvey& operator=(const KeyedSurvey&) = delete;

  // Standard output redirected to `sink`: no key wait at a stop.
  void redirect_output(OutputSink& sink) {
    state.console.screen.set_redirected_output(&sink);
    state.console.handles.stdout_is_console = false;
  }

  // Both passes in `command`'s mode; `typing` (when given) sees every call of
  // the file system first. How the passes ended when they did not get
  // through.
  std::optional<RunEnd> survey(const std::string& command,
                               std::function<void(const HookedFileSystem::Call&)> typing = {}) {
    files.before = std::move(typing);
    take_mode_of(state, command);
    const std::optional<RunEnd> ended = run_both_passes(state);
    files.before = nullptr;
    return ended;
  }

  // The end sequence for `end` as the entry runs it; the exit status, and
  // the end that decided it in `deciding`.
  int end_sequence(const RunEnd& end, RunEnd* deciding = nullptr) {
    return run_end_sequence(end, state.console, deciding);
  }

  // The rows of the screen, top first, without the blanks at their ends.
  std::vector<std::string> rows() const {
    std::vector<std::string> all;
    for (int row = 1; row <= 25; ++row) {
      std::string text = state.console.screen.row_text(row);
      text.erase(text.find_last_not_of(' ') + 1);
      all.push_back(std::move(text));
    }
    return all;
  }
  std::string screen() const {
    std::string text;
    for (const std::string& row : rows()) text += row + "\n";
    return text;
  }

  // Which pass the run is in at a point between two directories: the pass
  // 1 loop reads the listing that its one command made.
  int pass_now() const { return state.command_line.starts_with("dir \\*.* > ") ? 1 : 2; }

  static bool removes_a_directory(const HookedFileSystem::Call& call) {
    return call.call == "unlink_at" && (call.flags & AT_REMOVEDIR) != 0;
  }

  TempDrive drive;
  HookedFileSystem files;
  ScriptedKeySource keys;
  RunState state{files};
};

}  // namespace voidscan::testing
