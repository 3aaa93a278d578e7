// The program's substring rule: `count` bytes from position `start` (from 1).
// A negative count or a start below 1 is error 5; a start past the end gives
// the empty string; a count past the end is cut to the rest.
#pragma once

#include <string>
#include <string_view>

#include "dos/call_site.h"

namespace voidscan {

std::string substring(std::string_view text, long start, long count,
                      CallSite where = CallSite::current());

// The first `count` bytes (the whole text when it is shorter).
std::string leading(std::string_view text, long count, CallSite where = CallSite::current());

}  // namespace voidscan
