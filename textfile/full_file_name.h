// The full file name of a name given to a text channel: drive letter, colon and
// absolute path, upper-cased, "." and ".." resolved. Equal full names are the
// same file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace voidscan {

struct FullFileName {
  std::string text;                    // "C:\DIR\NAME", the file's identity
  bool on_drive = false;               // the drive letter is C (or none was given)
  std::vector<std::string> directory;  // upper-cased components from the root
  std::string last;                    // upper-cased name of the file itself
  std::string spelled;                 // the file's name as the caller spelled it
};

// Forms the full name of `name`; a relative name is taken from `current`, the
// drive's current directory below its root. Returns 0, or the error: 52 for an
// empty name, 64 for a name that breaks the rules.
int form_full_file_name(std::string_view name, const std::vector<std::string>& current,
                        FullFileName& out);

}  // namespace voidscan
