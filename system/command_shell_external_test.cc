/*
 * Runs commands with COMSPEC naming a small shell script in place of a real interpreter, and
 * checks what the script received, how the run ended and when the terminal changed hands. The
 * script leaves its arguments in a file outside the drive, while a recording terminal lists the
 * hand-over calls in order. Failures arrive as RunEnd exceptions, which the tests turn into plain
 * values to compare.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_session.h"
#include "console/termination.h"
#include "host/terminal.h"
#include "system/builtin_interpreter.h"
#include "system/command_shell.h"
#include "testsupport/temp_drive.h"

namespace voidscan {
namespace {

// A stand-in for the terminal that records the hand-over.
class RecordingTerminal : public Terminal {
 public:
  Display* display() override { return nullptr; }
  int input_fd() const override { return -1; }
  void take_over() override { events.push_back("take_over"); }
  void hand_back() override { events.push_back("hand_back"); }
  void restore() override { events.push_back("restore"); }
  std::vector<std::string> events;
};

class ExternalInterpreterTest : public ::testing::Test {
 protected:
  ExternalInterpreterTest() {
    script_ = drive_.outside() + "/interp.sh";
    argv_file_ = drive_.outside() + "/argv";
    // Writes the argument count, then each argument in brackets on its own line, so a line split
    // into words would show up as a larger count.
    std::ofstream(script_) << "#!/bin/sh\n"
                           << "{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done; } > '"
                           << argv_file_ << "'\n";
    ::chmod(script_.c_str(), 0755);
    ::setenv("COMSPEC", script_.c_str(), 1);
    auto terminal = std::make_unique<RecordingTerminal>();
    // Taken before the move below, which leaves the local pointer null; the console then owns the
    // terminal.
    terminal_ = terminal.get();
    console_.terminal = std::move(terminal);
  }
  // The environment belongs to the whole process, so a later test would otherwise inherit the
  // script.
  ~ExternalInterpreterTest() override { ::unsetenv("COMSPEC"); }
  void run_command(std::string_view line, CallSite where = CallSite::current()) {
    // Qualified because this member hides the namespace's function of the same name.
    voidscan::run_command(console_, interpreter_, line, where);
  }
  // A break also carries error 0 and so looks like success here; the Ctrl-C test catches RunEnd
  // itself for that reason.
  int run_error(const std::string& line) {
    try {
      run_command(line);
    } catch (const RunEnd& end) {
      return end.error;
    }
    return 0;
  }

  TempDrive drive_;
  // Built from drive_, which must therefore stay declared above it.
  BuiltinInterpreter interpreter_{drive_.dos()};
  ConsoleSession console_;
  RecordingTerminal* terminal_ = nullptr;  // console_'s
  std::string script_;
  std::string argv_file_;
};

TEST_F(ExternalInterpreterTest, GetsSlashCAndTheLineUnchangedWithTheTerminalHandedBack) {
  const std::string line = "dir C:\\MY  DIR\\*.* > \\work.sub";
  EXPECT_EQ(run_error(line), 0);
  EXPECT_EQ(TempDrive::read_host_file(argv_file_), "2\n[/C]\n[" + line + "]\n");
  EXPECT_EQ(terminal_->events, (std::vector<std::string>{"hand_back", "take_over"}));
}

TEST_F(ExternalInterpreterTest, ALineOver124CharactersEndsTheRunBeforeAnythingStarts) {
  // The longest line allowed still runs and leaves an argument file; that file is removed next, so
  // finding one after the 125-character line would mean the script had started.
  EXPECT_EQ(run_error(std::string(124, 'x')), 0);
  ::unlink(argv_file_.c_str());
  EXPECT_EQ(run_error(std::string(125, 'x')), err::kIllegalFunctionCall);
  struct stat st;
  EXPECT_NE(::stat(argv_file_.c_str(), &st), 0) << "the interpreter ran";
}

TEST_F(ExternalInterpreterTest, AProgramThatCannotStartIsIllegalFunctionCall) {
  ::setenv("COMSPEC", (drive_.outside() + "/missing").c_str(), 1);
  EXPECT_EQ(run_error("del \\work.tmp > NUL"), err::kIllegalFunctionCall);
  // The terminal is handed over before the start is known to fail, so it must be taken back on
  // this path too.
  EXPECT_EQ(terminal_->events, (std::vector<std::string>{"hand_back", "take_over"}));
  ::chmod(script_.c_str(), 0644);  // there, but not a program
  ::setenv("COMSPEC", script_.c_str(), 1);
  EXPECT_EQ(run_error("del \\work.tmp > NUL"), err::kIllegalFunctionCall);
}

// A command ended by Ctrl-C (SIGINT) stops the run as a break, once the
// terminal is taken back; one that fails in any other way does not.
TEST_F(ExternalInterpreterTest, ACommandEndedByCtrlCIsABreakStop) {
  struct Case {
    const char* body;
    bool breaks;
  } cases[] = {
      {"kill -INT $$\n", true},
      {"kill -TERM $$\n", false},
      {"exit 3\n", false},
  };
  for (const Case& c : cases) {
    // Rewriting the existing file keeps its execute permission, so no new chmod is needed.
    std::ofstream(script_) << "#!/bin/sh\n" << c.body;
    terminal_->events.clear();
    bool stopped = false;
    try {
      run_command("del \\work.tmp > NUL");
    } catch (const RunEnd& end) {
      stopped = end.stopped && end.error == 0;
    }
    EXPECT_EQ(stopped, c.breaks) << c.body;
    EXPECT_EQ(terminal_->events, (std::vector<std::string>{"hand_back", "take_over"})) << c.body;
  }
}

TEST_F(ExternalInterpreterTest, AnEmptyComspecMeansTheBuiltInInterpreter) {
  ::setenv("COMSPEC", "", 1);
  drive_.write("work.tmp");
  EXPECT_EQ(run_error("del \\work.tmp > NUL"), 0);
  // The file is gone only if the built-in DEL ran, since the script deletes nothing.
  EXPECT_FALSE(drive_.exists("work.tmp"));
}

}  // namespace
}  // namespace voidscan
