#include "dos/dos_path.h"

#include <algorithm>

#include "dos/drive_name.h"
#include "dos/upper_case.h"

namespace voidscan {

namespace {

// What follows the drive ("C:") of `path`, and whether it starts at the root
// (a "\" first, taken off); nullopt for another drive.
std::optional<std::string_view> after_drive(std::string_view path, bool& from_root) {
  if (path.size() >= 2 && path[1] == ':') {
    if (upper_byte(path[0]) != kDriveLetter) return std::nullopt;
    path.remove_prefix(2);
  }
  from_root = !path.empty() && path[0] == '\\';
  if (from_root) path.remove_prefix(1);
  return path;
}

// Hands each directory component of `rest` to `directory`, and gives the last
// component; nullopt for a directory component that is empty, "." or "..".
template <typename Directory>
std::optional<std::string_view> walk_components(std::string_view rest, Directory directory) {
  for (size_t slash; (slash = rest.find('\\')) != std::string_view::npos;) {
    const std::string_view part = rest.substr(0, slash);
    // The host has names "." and ".." in every directory; a DOS path never
    // needs them, and refusing them keeps every walk going downwards. A "*"
    // or "?" here is a byte of a directory's name: wildcards stand only in
    // the last component of a pattern.
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    directory(part);
    rest.remove_prefix(slash + 1);
  }
  return rest;
}

}  // namespace

std::optional<DosPath> parse_dos_path(std::string_view path,
                                      const std::vector<std::string>& current) {
  DosPath out;
  if (!parse_dos_path(path, current, out)) return std::nullopt;
  return out;
}

bool parse_dos_path(std::string_view path, const std::vector<std::string>& current, DosPath& out) {
  bool from_root = false;
  const std::optional<std::string_view> rest = after_drive(path, from_root);
  if (!rest) return false;
  // Components are assigned over the ones already there, keeping their room;
  // one equal to the one there (paths parsed one after another share most of
  // theirs) is left as it is.
  size_t count = 0;
  const auto add = [&](std::string_view part) {
    if (count < out.directory.size()) {
      std::string& there = out.directory[count];
      if (there != part) there.assign(part);
    } else {
      out.directory.emplace_back(part);
    }
    ++count;
  };
  if (!from_root) {
    for (const std::string& part : current) add(part);
  }
  const std::optional<std::string_view> name = walk_components(*rest, add);
  if (!name) return false;
  out.directory.resize(count);
  out.name.assign(*name);
  return true;
}

std::optional<size_t> dos_path_depth(std::string_view path, size_t current_depth) {
  bool from_root = false;
  const std::optional<std::string_view> rest = after_drive(path, from_root);
  if (!rest) return std::nullopt;
  size_t depth = from_root ? 0 : current_depth;
  if (!walk_components(*rest, [&](std::string_view) { ++depth; })) return std::nullopt;
  return depth;
}

std::vector<std::string> all_components(const DosPath& path) {
  std::vector<std::string> out = path.directory;
  if (!path.name.empty()) out.push_back(path.name);
  return out;
}

}  // namespace voidscan
