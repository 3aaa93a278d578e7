// The built-in interpreter's listing of one directory ("DIR C:\PATH\*.*"):
//
//    Volume in drive C has no label
//    Directory of  C:\PATH\*.*
//   (empty line)
//   .            <DIR>
//   ..           <DIR>
//   <DIR>  NAME          one line per entry the pattern takes, hidden and
//   <FILE> NAME          system ones included; the type comes first, so no
//   <LINK> NAME          entry line begins with a blank or "." whatever its
//   <SYS>  NAME          name
//           2 File(s)
//           1 Dir(s)
//
// Every line ends in CR LF. The root has no "." and ".." lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "drive/dos_tree.h"
#include "host/directory_reader.h"

namespace voidscan {

// Room a listing gathers the names it shows in, one after another in
// `names`: kept by its owner from one listing to the next, so that listing
// directory after directory allocates nothing once it has grown.
struct ListingRoom {
  struct Shown {
    size_t offset;  // where the name starts in `names`
    size_t size;
    EntryKind kind;
  };
  std::string names;
  std::vector<Shown> shown;
};

// The listing of the directory `dir` that `tree` handed out. `directory_path` is the DOS
// path of the directory ending in "\", `pattern` the last component that
// selects the entries. Entries are in byte order of their host names and are
// shown by their DOS names.
//
// A directory that cannot be listed (`dir` invalid, with the host's reason in
// `host_error`, or a read that fails) gets one line at column 1 under its
// header that names the reason ("File not found", "Access denied"), as a DOS
// listing does: a reader that counts entry lines takes it for content, so a
// directory nobody could look into is never taken for an empty one.
// `host_error` receives the host's error of the failed read, 0 when the
// directory was listed. The listing replaces what `out` held; a buffer used
// for one directory after another keeps its room, and so does `room`.
void directory_listing(DosTree& tree, const DosTree::View& dir, const std::string& directory_path,
                       std::string_view pattern, int& host_error, std::string& out,
                       ListingRoom& room);

// The line that stands for the contents of a directory the host would not
// list, for its errno.
std::string_view unlisted_reason(int host_errno);

}  // namespace voidscan
