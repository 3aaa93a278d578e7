// voidscan-paths --json: each line of a report as a directory record, the
// shape the removal journal has, with what a Delete run would do with it
// now, so that a preview is also a plan that can be kept and restored from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "drive/dos_drive.h"

namespace voidscan {

// The verdicts of a plan line.
namespace verdict {
inline constexpr std::string_view kEmpty = "empty";  // Delete mode would remove it now
inline constexpr std::string_view kProtected = "protected";
inline constexpr std::string_view kRefused = "would be refused";  // not empty, root, mount...
inline constexpr std::string_view kUnresolved = "no longer resolves";
}  // namespace verdict

// The record line of the directory `host_path` (the drive's root followed by
// the host names, as voidscan-paths prints it), found by the DOS path
// `dos_path`, with `verdict`; its attributes as they are now, looked at
// through a descriptor of it opened one level at a time from the root,
// never through a link. An empty `host_path` gives a line without path or
// attributes.
std::string plan_record(DosDrive& dos, const std::string& dos_path, const std::string& host_path,
                        std::string_view verdict, int64_t started_ns);

}  // namespace voidscan
