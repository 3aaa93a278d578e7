// For the unit tests: the whole recursive listing of a drive, as the text it
// writes, and what it kept of a directory against what the directory holds.
#pragma once

#include <dirent.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drive/directory_memory.h"
#include "drive/dos_tree.h"
#include "drive/drive.h"
#include "host/host_file_system.h"
#include "system/recursive_listing.h"

namespace voidscan {

// The listing of `drive` from its root through `fs`; `written` receives
// whether the walk wrote it in full, `seen` what the walk kept of the
// directories it read.
inline std::string whole_listing(HostFileSystem& fs, const Drive& drive, bool* written = nullptr,
                                 std::shared_ptr<const DirectoryMemory>* seen = nullptr) {
  const int memory = ::memfd_create("listing", 0);
  DosTree spares(fs, drive);
  const bool whole = write_recursive_listing(fs, drive, spares, drive.root_fd(), "C:\\", memory,
                                             nullptr, nullptr, seen);
  if (written != nullptr) *written = whole;
  std::string text;
  char buffer[65536];
  ::lseek(memory, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(memory, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(memory);
  return text;
}

// What the whole listing of the drive at `root` kept of the directories it
// read; null where the drive cannot be opened or the listing stopped short.
inline std::shared_ptr<const DirectoryMemory> kept_by_listing(HostFileSystem& fs,
                                                              const std::string& root) {
  std::optional<Drive> drive = Drive::open(fs, root);
  if (!drive) return nullptr;
  bool written = false;
  std::shared_ptr<const DirectoryMemory> seen;
  whole_listing(fs, *drive, &written, &seen);
  return written ? seen : nullptr;
}

// What `seen` kept of the directory at the host path `host`, as it is now,
// and what a reading of it finds now, both sorted by name; `known` receives
// whether anything was kept of it with its present stamps. False where the
// directory cannot be looked at.
inline bool kept_and_held(const DirectoryMemory& seen, const std::string& host, bool& known,
                          std::vector<std::string>& kept, std::vector<std::string>& held) {
  kept.clear();
  held.clear();
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return false;
  known =
      seen.recall(st.st_dev, st.st_ino, st.st_mtim, st.st_ctim,
                  [&](std::string_view name, unsigned char, uint64_t) { kept.emplace_back(name); });
  DIR* d = ::opendir(host.c_str());
  while (dirent* e = d ? ::readdir(d) : nullptr) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      held.emplace_back(e->d_name);
    }
  }
  if (d) ::closedir(d);
  std::sort(kept.begin(), kept.end());
  std::sort(held.begin(), held.end());
  return true;
}

}  // namespace voidscan
