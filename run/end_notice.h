// The one line on standard error after every end of a run that is not
// "Finished!": what stopped the run, for whoever reads the shell rather than
// the screen or the redirected output.
#pragma once

#include <string>
#include <string_view>

#include "console/termination.h"

namespace voidscan {

// "voidscan: " followed by the subject where there is one and ": ", the
// error's message and its number in parentheses, with a hint where one
// helps ("; an empty list protects nothing" for a missing protection list); "voidscan: *Break*
// (130)" after a break stop; a line for the help screen shown for the command tail `tail` (as
// typed) that asked for no help, and for input that ran out at a key wait. Empty after "Finished!"
// and after help that was asked for. Control bytes are written as \xNN, so nothing of a name or a
// tail reaches the terminal as a control sequence. No line break at the end.
std::string end_notice(const RunEnd& end, std::string_view tail);

// The same for a run refused before it starts: "voidscan: " + `refusal`
// and the exit status in parentheses.
std::string refusal_notice(std::string_view refusal, int exit_status);

}  // namespace voidscan
