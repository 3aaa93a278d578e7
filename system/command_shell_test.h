// For the unit tests of the command shell: the built-in interpreter on a
// fresh temporary drive, with no other interpreter named.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string_view>

#include "console/console_session.h"
#include "console/termination.h"
#include "system/builtin_interpreter.h"
#include "system/command_shell.h"
#include "testsupport/temp_drive.h"

namespace voidscan {

class BuiltinInterpreterTest : public ::testing::Test {
 protected:
  BuiltinInterpreterTest() { ::unsetenv("COMSPEC"); }
  // The command handed to this test's own interpreter.
  void run_command(std::string_view line, CallSite where = CallSite::current()) {
    voidscan::run_command(console_, interpreter_, line, where);
  }
  // The error `line` ends the run with; 0 when it does not.
  int command_error(std::string_view line) {
    try {
      run_command(line);
    } catch (const RunEnd& end) {
      return end.error;
    }
    return 0;
  }
  TempDrive drive_;
  ConsoleSession console_;
  BuiltinInterpreter interpreter_{drive_.dos()};
};

}  // namespace voidscan
