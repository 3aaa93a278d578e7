// Fuzzes the reading of journal and plan lines: any bytes either parse into a
// record, which written out again reads back as the same record, or are
// refused with a reason; the host-byte escape and base64 give back any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "system/directory_record.h"

using voidscan::DirectoryRecord;

namespace {

bool same(const DirectoryRecord& a, const DirectoryRecord& b) {
  if (a.dos_path != b.dos_path || a.path != b.path || a.removed_ns != b.removed_ns ||
      a.parent_mtime_ns != b.parent_mtime_ns || a.verdict != b.verdict ||
      a.run_started_ns != b.run_started_ns || a.drive_root != b.drive_root ||
      a.attributes.has_value() != b.attributes.has_value()) {
    return false;
  }
  if (!a.attributes) return true;
  const auto& x = *a.attributes;
  const auto& y = *b.attributes;
  if (x.mode != y.mode || x.owner != y.owner || x.group != y.group || x.atime_ns != y.atime_ns ||
      x.mtime_ns != y.mtime_ns || x.unreadable != y.unreadable ||
      x.attributes.size() != y.attributes.size()) {
    return false;
  }
  for (size_t i = 0; i < x.attributes.size(); ++i) {
    if (x.attributes[i].name != y.attributes[i].name ||
        x.attributes[i].value != y.attributes[i].value) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (voidscan::unescape_host_bytes(voidscan::escape_host_bytes(bytes)) != bytes) std::abort();
  if (voidscan::base64_decode(voidscan::base64_encode(bytes)) != bytes) std::abort();
  std::string problem;
  const std::optional<DirectoryRecord> record = voidscan::parse_record_line(bytes, problem);
  if (!record) {
    if (problem.empty()) std::abort();
    return 0;
  }
  const std::string line = voidscan::record_line(*record);
  const std::optional<DirectoryRecord> again = voidscan::parse_record_line(line, problem);
  if (!again || !same(*record, *again)) std::abort();
  return 0;
}
