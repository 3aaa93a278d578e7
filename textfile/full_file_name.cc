#include "textfile/full_file_name.h"

#include "console/termination.h"
#include "dos/drive_name.h"
#include "dos/upper_case.h"

namespace voidscan {

namespace {

// The longest full name a file can have: the system's 128-byte path buffer
// plus the drive's colon.
constexpr size_t kLongestFullName = 129;

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_forbidden(unsigned char c, size_t index, std::string_view name) {
  if (c < 0x20 || c == 0x7F) return true;
  if (c == ':') return !(index == 1 && is_letter(name[0]));
  // "*" and "?" are bytes of a name here: a channel names one file.
  for (char f : std::string_view("\"+,;<=>[]|")) {
    if (c == static_cast<unsigned char>(f)) return true;
  }
  return false;
}

}  // namespace

int form_full_file_name(std::string_view name, const std::vector<std::string>& current,
                        FullFileName& out) {
  out = FullFileName();
  if (name.empty()) return err::kBadFileNameOrNumber;
  for (size_t i = 0; i < name.size(); ++i) {
    if (is_forbidden(static_cast<unsigned char>(name[i]), i, name)) return err::kBadFileName;
  }

  char letter = kDriveLetter;
  std::string_view path = name;
  if (path.size() >= 2 && path[1] == ':') {
    letter = upper_byte(path[0]);
    path.remove_prefix(2);
  }
  out.on_drive = letter == kDriveLetter;

  // Components as spelled; a relative name starts from the current directory
  // of drive C (another drive has none the program knows: its root).
  std::vector<std::string> spelled;
  if (path.empty() || !is_separator(path[0])) {
    if (out.on_drive) spelled = current;
  } else {
    path.remove_prefix(1);
  }
  std::string_view last_given;
  for (;;) {
    size_t end = 0;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::string_view component = path.substr(0, end);
    const bool final = end == path.size();
    if (component.empty()) return err::kBadFileName;  // "\\", a trailing "\" or no name at all
    if (component == "..") {
      if (spelled.empty()) return err::kBadFileName;
      spelled.pop_back();
    } else if (component != ".") {
      spelled.emplace_back(component);
    }
    if (final) {
      last_given = component;
      break;
    }
    path.remove_prefix(end + 1);
  }
  // The name must end in a file, not in a directory reached by "." or "..".
  if (last_given == "." || last_given == "..") return err::kBadFileName;

  out.text = std::string(1, letter) + ":";
  for (const std::string& component : spelled) {
    out.text += '\\';
    out.text += upper_case(component);
  }
  if (out.text.size() > kLongestFullName) return err::kBadFileName;

  out.spelled = spelled.back();
  spelled.pop_back();
  out.last = upper_case(out.spelled);
  for (const std::string& component : spelled) out.directory.push_back(upper_case(component));
  return 0;
}

}  // namespace voidscan
