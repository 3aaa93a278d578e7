// The files the program keeps in the root directory of the drive, by the
// names the passes and modes give them. Every one is written or read
// through a DOS name; the host names follow from the drive's own entries.
#pragma once

namespace voidscan {

// The work files, made and deleted by every run. Their names all begin with
// kWorkPrefix, so that one "del \work.*" clears them. The two candidate
// files are named without their directory, which the passes put before them.
inline constexpr char kCandidateList[] = "work.tmp";   // pass 1 -> pass 2
inline constexpr char kCandidateDraft[] = "work.out";  // pass 1, renamed to the list
inline constexpr char kListingFile[] = "\\work.sub";   // pass 2, one directory's listing
inline constexpr char kWorkFiles[] = "\\work.*";
// The base name that marks a work file, in upper case: "WORK" alone or
// followed by a dot and anything.
inline constexpr char kWorkPrefix[] = "WORK";

// The files the user keeps: the report of Test mode and the protection list
// of Delete mode.
inline constexpr char kReportFile[] = "\\empty.sub";
inline constexpr char kProtectionList[] = "\\nodelete.sub";

}  // namespace voidscan
