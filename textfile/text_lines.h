// The lines of a whole text held in memory, framed exactly as read_line
// frames a file read on a channel: CR ends a line (CR LF is one end, a CR
// right after an LF of the same line is text), LF and every other byte but
// NUL belong to the line, and 1Ah ends the data for good.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace voidscan {

// One entry per read_line that a channel on `text` would give, in order.
std::vector<std::string> text_lines(std::string_view text);

}  // namespace voidscan
