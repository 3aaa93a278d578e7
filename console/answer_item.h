// The one string item of a line typed at a prompt.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace voidscan {

// The item of `line`: a quoted text or the text up to a comma with trailing
// blanks removed; nullopt when anything but blanks, tabs and line feeds
// follows it (the line is malformed).
std::optional<std::string> answer_item(std::string_view line);

}  // namespace voidscan
