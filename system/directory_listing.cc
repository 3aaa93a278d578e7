/*
 * Builds the text of one directory's listing in the caller's buffer. The header goes out first;
 * then the entries the pattern takes are gathered in the caller's ListingRoom, sorted, and written
 * one to a line behind a type tag, with the counts last. When the directory could not be read, the
 * line from unlisted_reason follows the header and the listing ends there.
 */
#include "system/directory_listing.h"

#include <errno.h>

#include <algorithm>
#include <vector>

#include "dos/dos_names.h"
#include "dos/dos_pattern.h"
#include "dos/drive_name.h"
#include "drive/dos_tree.h"
#include "host/directory_reader.h"

namespace voidscan {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::string_view type_tag(EntryKind kind) {
  switch (kind) {
    case EntryKind::Directory:
      return "<DIR>  ";
    case EntryKind::Regular:
      return "<FILE> ";
    case EntryKind::Link:
      return "<LINK> ";
    default:
      return "<SYS>  ";
  }
}

// Appends the count right-aligned in ten columns (one blank at least), then
// the word.
void append_count_line(std::string& out, size_t count, std::string_view what) {
  const std::string number = std::to_string(count);
  // 7 gets nine blanks before it and 12 gets eight; a number of ten digits or more still gets one.
  out.append(number.size() < 10 ? 10 - number.size() : 1, ' ');
  out += number;
  out += ' ';
  out += what;
  out += kLineEnd;
}

}  // namespace

std::string_view unlisted_reason(int host_errno) {
  switch (host_errno) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return "File not found";
    case EACCES:
    case EPERM:
    case EXDEV:
      return "Access denied";
    default:
      return "General failure reading drive C";
  }
}

void directory_listing(DosTree& tree, const DosTree::View& dir, const std::string& directory_path,
                       std::string_view pattern, int& host_error, std::string& out,
                       ListingRoom& room) {
  out.clear();
  out += " Volume in drive C has no label";
  out += kLineEnd;
  out += " Directory of  ";
  out += directory_path;
  out += pattern;
  out += kLineEnd;
  out += kLineEnd;

  // The names shown, one after another in `names`: both keep their room
  // from one listing to the next.
  using Shown = ListingRoom::Shown;
  std::string& names = room.names;
  std::vector<Shown>& shown = room.shown;
  names.clear();
  shown.clear();
  // Entries are kept as offsets, since a view into `names` would dangle once the string grows and
  // moves.
  const auto name_of = [&names](const Shown& entry) {
    return std::string_view(names).substr(entry.offset, entry.size);
  };
  if (dir.valid()) {
    const bool every_name = takes_every_name(pattern);
    const bool read = tree.read_entries(dir, [&](std::string_view name, unsigned char type) {
      if (!every_name && !dos_pattern_matches(pattern, dos_name(name))) return true;
      const EntryKind kind = entry_kind(tree.files(), dir.fd, name, type);
      if (kind != EntryKind::Gone) {
        // The offset is taken before the name is appended: after "ab", the name "cde" is at offset
        // 2 with size 3.
        shown.push_back({names.size(), name.size(), kind});
        names += name;
      }
      return true;
    });
    // A failed read that left errno at 0 becomes EIO, or it would pass for a directory that was
    // listed.
    host_error = read ? 0 : (errno != 0 ? errno : EIO);
  } else if (host_error == 0) {
    host_error = ENOENT;
  }
  if (host_error != 0) {
    // What part of the directory was seen is no listing of it.
    out += unlisted_reason(host_error);
    out += kLineEnd;
    return;
  }

  size_t files = 0;
  size_t dirs = 0;
  if (directory_path != kDriveRoot) {
    out += ".            <DIR>";
    out += kLineEnd;
    out += "..           <DIR>";
    out += kLineEnd;
    // Both count whatever the pattern takes, so a subdirectory without entries shows 0 File(s) and
    // 2 Dir(s).
    dirs += 2;
  }
  std::sort(shown.begin(), shown.end(),
            [&](const Shown& a, const Shown& b) { return name_of(a) < name_of(b); });
  for (const Shown& entry : shown) {
    out += type_tag(entry.kind);
    append_dos_name(out, name_of(entry));
    out += kLineEnd;
    // Links and special entries count as files.
    ++(entry.kind == EntryKind::Directory ? dirs : files);
  }
  append_count_line(out, files, "File(s)");
  append_count_line(out, dirs, "Dir(s)");
}

}  // namespace voidscan
