// DOS wildcards in the last component of a path: "*" any run of bytes, "?"
// any one byte, compared under the upper-case rule.
#pragma once

#include <string_view>

namespace voidscan {

bool has_wildcards(std::string_view component);

// Whether the DOS name `name` answers to `pattern`. A pattern ending in ".*"
// also takes the names without an extension, so "*.*" takes every name and
// "WORK.*" takes WORK as well as WORK.TMP.
bool dos_pattern_matches(std::string_view pattern, std::string_view name);

// Whether `pattern` takes every name ("*.*", "*"), so that no name needs to
// be looked at.
bool takes_every_name(std::string_view pattern);

}  // namespace voidscan
