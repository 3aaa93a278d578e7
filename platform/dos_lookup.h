// Finding host entries by DOS names: one directory at a time, from the
// drive's root, never through a symbolic link and never into another file
// system.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace voidscan {

class Drive;

// The host name of the entry of the open directory `dir_fd` that answers to
// `dos_component`: a byte-equal name wins, else the first match in byte order.
// nullopt when no entry answers (or the directory cannot be read).
std::optional<std::string> lookup_entry(int dir_fd, std::string_view dos_component);

// Opens the directory reached from the drive's root through `components` (DOS
// names) by a fresh chain of openat calls with O_NOFOLLOW, each step on the
// drive's device. Invalid on failure, with errno ENOENT (a component missing),
// ENOTDIR (not a directory, or a symbolic link) or EXDEV (another file system).
UniqueFd open_dos_directory(const Drive& drive, const std::vector<std::string>& components);

}  // namespace voidscan
