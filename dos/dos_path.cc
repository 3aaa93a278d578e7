#include "dos/dos_path.h"

#include <algorithm>

#include "dos/upper_case.h"

namespace voidscan {

std::optional<DosPath> parse_dos_path(std::string_view path,
                                      const std::vector<std::string>& current) {
  if (path.size() >= 2 && path[1] == ':') {
    if (upper_byte(path[0]) != 'C') return std::nullopt;
    path.remove_prefix(2);
  }
  DosPath out;
  const size_t separators = static_cast<size_t>(std::count(path.begin(), path.end(), '\\'));
  if (!path.empty() && path[0] == '\\') {
    path.remove_prefix(1);
    out.directory.reserve(separators);
  } else {
    out.directory.reserve(current.size() + separators);
    out.directory = current;
  }
  for (;;) {
    const size_t slash = path.find('\\');
    if (slash == std::string_view::npos) break;
    const std::string_view part = path.substr(0, slash);
    // The host has names "." and ".." in every directory; a DOS path never
    // needs them, and refusing them keeps every walk going downwards. A "*"
    // or "?" here is a byte of a directory's name: wildcards stand only in
    // the last component of a pattern.
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    out.directory.emplace_back(part);
    path.remove_prefix(slash + 1);
  }
  out.name = std::string(path);
  return out;
}

std::optional<size_t> dos_path_depth(std::string_view path, size_t current_depth) {
  if (path.size() >= 2 && path[1] == ':') {
    if (upper_byte(path[0]) != 'C') return std::nullopt;
    path.remove_prefix(2);
  }
  size_t depth = current_depth;
  if (!path.empty() && path[0] == '\\') {
    path.remove_prefix(1);
    depth = 0;
  }
  for (size_t slash; (slash = path.find('\\')) != std::string_view::npos;) {
    const std::string_view part = path.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    ++depth;
    path.remove_prefix(slash + 1);
  }
  return depth;
}

std::vector<std::string> all_components(const DosPath& path) {
  std::vector<std::string> out = path.directory;
  if (!path.name.empty()) out.push_back(path.name);
  return out;
}

}  // namespace voidscan
