// Finding a host entry by its DOS name in one directory, by a scan of that
// directory (the run's DOS tree caches what it finds this way).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace voidscan {

class HostFileSystem;

// The host name of the entry of the open directory `dir_fd` that answers to
// `dos_component`: a byte-equal name wins, else the first match in byte order.
// nullopt when no entry answers (or the directory cannot be read).
std::optional<std::string> lookup_entry(HostFileSystem& fs, int dir_fd,
                                        std::string_view dos_component);

}  // namespace voidscan
