// The program's two direct directory calls. Neither prints or retries; each
// writes a code into the caller's result variable. Only running out of
// descriptors or memory during a removal ends the run (with its error).
#pragma once

#include <string>

namespace voidscan {

class DosDrive;
class RemovalJournal;

// The codes has_ordinary_file writes, as MS-DOS gives them.
namespace search_result {
inline constexpr int kOrdinaryFileFound = 0;
inline constexpr int kNotSearched = -1;  // the pattern was empty
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kNoMoreFiles = 18;
}  // namespace search_result

// The codes remove_directory writes.
namespace removal_result {
inline constexpr int kRemoved = 0;
inline constexpr int kNotRemoved = 1;
}  // namespace removal_result

// Both work on the drive `dos`.
//
// pattern: a DOS path ending in "*.*" followed by one zero byte. result 0 when
// an entry without the hidden, system, volume-label and directory attributes
// matches (attribute 0); -1 for an empty pattern, no search made; else the
// non-zero code of the failed search (18 no more files, 3 path not found).
void has_ordinary_file(DosDrive& dos, const std::string& pattern, int attribute, int& result);

// path: a DOS directory path followed by one zero byte. result 0 when the
// directory has been removed, 1 when not, whatever the reason. With a
// journal, the directory is opened through the parent it is removed from
// and looked at through that descriptor right before the rmdir; once removed
// it is recorded from what was seen. One that cannot be looked at so is not
// removed. A journal that cannot be opened or written ends the run first.
void remove_directory(DosDrive& dos, const std::string& path, int& result,
                      RemovalJournal* journal = nullptr);

// What remove_directory, called now with `path`, would meet, told without
// removing anything (a preview asks it). The reasons in the order a removal
// meets them; the kernel's own refusals as far as it tells them beforehand.
enum class RemovalRefusal {
  kNone,              // the directory would be removed
  kUnresolved,        // the path leads to no directory now (`error`: why)
  kNotEmpty,          // it holds an entry of any kind, or cannot be read through
  kDriveRoot,         // never removed
  kCurrentDirectory,  // never removed
  kMountPoint,        // never removed
  kDenied,            // the kernel refuses this user (`error`: EACCES, EPERM, EROFS)
};
struct RemovalOutlook {
  RemovalRefusal refusal = RemovalRefusal::kNone;
  int error = 0;
  std::string host_path;  // the directory's host path, once the path resolved
};
RemovalOutlook removal_outlook(DosDrive& dos, const std::string& path);

}  // namespace voidscan
