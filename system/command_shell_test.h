// For the unit tests of the command shell: the built-in interpreter on a
// fresh temporary drive, with no other interpreter named.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string_view>

#include "console/console_session.h"
#include "platform/temp_drive.h"
#include "system/builtin_interpreter.h"
#include "system/command_shell.h"

namespace voidscan {

class BuiltinInterpreterTest : public ::testing::Test {
 protected:
  BuiltinInterpreterTest() { ::unsetenv("COMSPEC"); }
  // The command handed to this test's own interpreter.
  void run_command(std::string_view line, CallSite where = CallSite::current()) {
    voidscan::run_command(console_, interpreter_, line, where);
  }
  TempDrive drive_;
  ConsoleSession console_;
  BuiltinInterpreter interpreter_{drive_.dos()};
};

}  // namespace voidscan
