// DOS paths on drive C:: "C:\A\B\NAME", "\A\B\NAME" or, relative to the
// drive's current directory, "A\NAME", split into the directories to walk
// from the root and the last component.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voidscan {

struct DosPath {
  std::vector<std::string> directory;  // DOS components below the root
  std::string name;                    // the last component; empty after a trailing "\"
};

// Splits `path`; a relative path starts at `current` (the drive's current
// directory). nullopt for another drive letter, or a directory component that
// is empty, "." or "..". "*" and "?" in a directory component are bytes of
// its name; only the caller decides whether the last component is a pattern.
std::optional<DosPath> parse_dos_path(std::string_view path,
                                      const std::vector<std::string>& current);

// The same split into `out`, whose room serves again, for a caller that
// splits a path for every directory; false where the other gives nullopt,
// and `out` then holds nothing of use.
bool parse_dos_path(std::string_view path, const std::vector<std::string>& current, DosPath& out);

// How many components below the root parse_dos_path would give the
// directory of `path`, with a current directory `current_depth` deep, without
// splitting it; nullopt where it would give nothing.
std::optional<size_t> dos_path_depth(std::string_view path, size_t current_depth);

// The components of the whole path: the directory, then the name when it is
// not empty.
std::vector<std::string> all_components(const DosPath& path);

}  // namespace voidscan
