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

#include <string>
#include <string_view>

namespace voidscan {

// The listing of the open directory `dir_fd` (-1: the directory does not
// exist, and the listing says "File not found" under its header).
// `directory_path` is the DOS path of the directory ending in "\", `pattern`
// the last component that selects the entries. Entries are in byte order of
// their host names and are shown by their DOS names.
std::string directory_listing(int dir_fd, const std::string& directory_path,
                              std::string_view pattern);

}  // namespace voidscan
