// Whole files and streams of the host, outside the drive: what a command
// that works on the drive's report reads from the user and writes for them.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace voidscan {

class HostFileSystem;

// Appends every byte of the open descriptor `fd` to `out`, up to its end.
// 0, or the host's errno when a read fails.
int read_all(HostFileSystem& files, int fd, std::string& out);

// Appends every byte of the host file `path` (read only) to `out`. 0, or the
// host's errno.
int read_host_file(HostFileSystem& files, const std::string& path, std::string& out);

// Writes all of `bytes` to `fd`. 0, or the host's errno (ENOSPC for a write
// that took nothing).
int write_all(HostFileSystem& files, int fd, std::string_view bytes);

}  // namespace voidscan
