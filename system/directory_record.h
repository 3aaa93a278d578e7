// One directory as a journal line or a plan line records it: the DOS path it
// was found by, its host path below the drive's root, what it was apart from
// its entries (mode, owner, group, times, extended attributes), when it was
// removed or what a preview found, and the run that wrote the line. One JSON
// object a line; the shape is described in voidscan-paths(1).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/directory_attributes.h"

namespace voidscan {

// The value of the "format" member that tells a record from other JSON.
inline constexpr std::string_view kRecordFormat = "voidscan-directory/1";

struct DirectoryRecord {
  std::string dos_path;             // "C:\A\B"
  std::optional<std::string> path;  // host bytes below the root: "a/b"
  std::optional<DirectoryAttributes> attributes;
  std::optional<int64_t> removed_ns;  // journal lines: when the rmdir succeeded
  // Journal lines: the modification time of the directory it was removed
  // from, right before the rmdir (which moves it), for a restore that makes
  // that directory again too.
  std::optional<int64_t> parent_mtime_ns;
  std::optional<std::string> verdict;  // plan lines: "empty", "protected", ...
  int64_t run_started_ns = 0;          // the run that wrote the line
  std::string drive_root;              // its drive's root, as the host spells it
};

// The record as one line of JSON, ending in LF.
std::string record_line(const DirectoryRecord& record);

// The record of one line; nullopt with `problem` set when the line is no
// record of this shape.
std::optional<DirectoryRecord> parse_record_line(std::string_view line, std::string& problem);

// Host bytes in a JSON string: every byte of a whole UTF-8 character as it
// is, except '%', which is "%25"; every other byte as '%' and two upper-case
// hexadecimal digits.
std::string escape_host_bytes(std::string_view bytes);
// The bytes again; nullopt for a '%' without two hexadecimal digits.
std::optional<std::string> unescape_host_bytes(std::string_view text);

// Standard base64 with padding, and back (nullopt for anything else).
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace voidscan
