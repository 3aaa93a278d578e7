// Small helpers shared by the whole-program tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/program_runner.h"
#include "tests/temp_drive.h"

namespace voidscan::testing {

// voidscan `tail` on `drive`, built-in interpreter, no terminal.
ProgramResult run_voidscan(const TempDrive& drive, const std::string& tail,
                           std::optional<std::string> input = std::nullopt);

// The lines of a CR LF text (a last line without CR LF included).
std::vector<std::string> crlf_lines(const std::string& text);

}  // namespace voidscan::testing
