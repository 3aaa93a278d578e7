// Fuzzes the reading of voidscan-paths' input: any bytes frame into lines,
// and each line either parses into upper-cased names from the drive's root,
// whose DOS path is the one the line spells, or is refused with a reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dos/dos_names.h"
#include "paths/report_paths.h"
#include "textfile/text_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::string& line : voidscan::report_lines(voidscan::text_lines(text))) {
    // A CR right after an LF is text in the framing, so only these never stay.
    if (line.find_first_of(std::string("\n\x1A\0", 3)) != std::string::npos) std::abort();
    std::string problem;
    const std::optional<voidscan::ReportLine> parsed = voidscan::parse_report_line(line, problem);
    if (!parsed) {
      if (problem.empty()) std::abort();
      continue;
    }
    std::string directory = "C:";
    for (const std::string& component : parsed->components) {
      if (component.empty() || component == "." || component == "..") std::abort();
      if (!voidscan::is_own_dos_name(component)) std::abort();
      for (const char c : component) {
        if ((c >= 'a' && c <= 'z') || c == '/') std::abort();
      }
      directory += "\\" + component;
    }
    if (directory != parsed->directory) std::abort();
  }
  return 0;
}
