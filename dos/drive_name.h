// The one drive the program knows: its letter, and how a DOS path of it
// begins. Every path the programs form, show or parse is spelled from these.
#pragma once

#include <string>
#include <string_view>

#include "dos/upper_case.h"

namespace voidscan {

inline constexpr char kDriveLetter = 'C';
// What every full DOS path of the drive begins with; the root is this and "\".
inline constexpr char kDrivePrefix[] = {kDriveLetter, ':', '\0'};
inline constexpr char kDriveRoot[] = {kDriveLetter, ':', '\\', '\0'};

// The full DOS name of `rooted`, a name written from the root ("\X\Y"),
// upper-cased: "C:\X\Y", as a message names the file.
inline std::string full_dos_name(std::string_view rooted) {
  return kDrivePrefix + upper_case(rooted);
}

}  // namespace voidscan
