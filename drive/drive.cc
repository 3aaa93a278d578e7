#include "drive/drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "dos/dos_names.h"
#include "host/directory_reader.h"
#include "host/environment.h"
#include "host/host_file_system.h"

namespace voidscan {

namespace {

std::string real_path(HostFileSystem& files, const std::string& path) {
  std::string resolved;
  return files.real_path(path.c_str(), resolved) ? resolved : std::string();
}

// The highest ancestor of `dir` on the same device as `dir`.
std::string mount_point_of(HostFileSystem& files, const std::string& dir) {
  struct stat st;
  if (files.stat_at(AT_FDCWD, dir.c_str(), &st, 0) != 0) return "/";
  const dev_t device = st.st_dev;
  std::string current = dir;
  while (current != "/") {
    const size_t slash = current.find_last_of('/');
    std::string parent = slash == 0 ? "/" : current.substr(0, slash);
    struct stat pst;
    if (files.stat_at(AT_FDCWD, parent.c_str(), &pst, 0) != 0 || pst.st_dev != device) break;
    current = parent;
  }
  return current;
}

// The host names from the drive's root down to the directory open as
// `here`, found by identity: from `here` up by "..", each level named by the
// entry of its parent that is that very directory (the name in the current
// directory's real path first, else a scan of the parent). nullopt when the
// way up leaves the drive's file system or meets the host's root first, as
// from a directory reached through a bind mount of a part of the drive.
std::optional<std::vector<std::string>> components_below(HostFileSystem& files, const Drive& drive,
                                                         UniqueFd here) {
  std::vector<std::string> hints;
  {
    const std::string path = real_path(files, ".");
    size_t start = 0;
    while (start < path.size()) {
      size_t slash = path.find('/', start);
      if (slash == std::string::npos) slash = path.size();
      if (slash > start) hints.push_back(path.substr(start, slash - start));
      start = slash + 1;
    }
  }
  std::vector<std::string> names;  // from the deepest level up
  Identity at;
  if (!files.identify(here.get(), at)) return std::nullopt;
  const auto is_level = [&](int parent, const char* name) {
    Identity entry;
    return files.identify_at(parent, name, entry) && entry.is_directory && !entry.mount_root &&
           entry.device == at.device && entry.inode == at.inode;
  };
  for (size_t depth = 0; depth < 100000; ++depth) {
    if (at.device == drive.device() && at.inode == drive.root_inode()) {
      return std::vector<std::string>(names.rbegin(), names.rend());
    }
    if (at.device != drive.device()) return std::nullopt;
    UniqueFd up(files.open_at(here.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Identity above;
    if (!up.valid() || !files.identify(up.get(), above)) return std::nullopt;
    if (above.device == at.device && above.inode == at.inode) return std::nullopt;
    std::optional<std::string> name;
    if (depth < hints.size()) {
      const std::string& hint = hints[hints.size() - 1 - depth];
      if (is_level(up.get(), hint.c_str())) name = hint;
    }
    if (!name) {
      const int parent = up.get();
      for_each_entry(files, parent, [&](std::string_view entry, unsigned char type, uint64_t) {
        if (type != DT_DIR && type != DT_UNKNOWN) return true;
        const std::string candidate(entry);
        if (!is_level(parent, candidate.c_str())) return true;
        name = candidate;
        return false;
      });
    }
    if (!name) return std::nullopt;
    names.push_back(std::move(*name));
    here = std::move(up);
    at = above;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Drive> Drive::open(HostFileSystem& files, const std::string& host_root) {
  const std::string root_path = real_path(files, host_root);
  if (root_path.empty()) return std::nullopt;
  Drive drive;
  drive.root_.reset(files.open_at(AT_FDCWD, root_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!drive.root_.valid()) return std::nullopt;
  Identity root;
  if (!files.identify(drive.root_.get(), root) || !root.is_directory) return std::nullopt;
  drive.device_ = root.device;
  drive.root_inode_ = root.inode;
  drive.has_mount_ = root.has_mount;
  drive.mount_ = root.mount;
  drive.host_root_ = root_path;
  drive.current_device_ = root.device;
  drive.current_inode_ = root.inode;

  // The current directory is told by its identity, never by its path: the
  // same directory may be reached through a bind mount or a link.
  UniqueFd here(files.open_at(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  Identity cwd;
  if (!here.valid() || !files.identify(here.get(), cwd) || cwd.device != root.device) return drive;
  drive.current_device_ = cwd.device;
  drive.current_inode_ = cwd.inode;
  if (std::optional<std::vector<std::string>> below =
          components_below(files, drive, std::move(here))) {
    for (const std::string& host : *below) drive.current_components_.push_back(dos_name(host));
  }
  return drive;
}

std::string shown_escaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  const auto escape = [&](unsigned char byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  };
  for (size_t i = 0; i < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte == '\\') {
      out += "\\\\";
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      escape(byte);
      ++i;
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++i;
    } else {
      // A whole UTF-8 character passes, unless it is one of the C1 controls
      // (U+0080 to U+009F), which terminals obey as their 8-bit forms.
      const size_t length = byte < 0xC2   ? 0
                            : byte < 0xE0 ? 2
                            : byte < 0xF0 ? 3
                            : byte < 0xF5 ? 4
                                          : 0;
      bool whole = length > 0 && i + length <= text.size();
      for (size_t k = 1; whole && k < length; ++k) {
        whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      }
      if (whole && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) whole = false;
      if (whole) {
        out.append(text.substr(i, length));
        i += length;
      } else {
        escape(byte);
        ++i;
      }
    }
  }
  return out;
}

std::optional<Drive> resolve_drive(HostFileSystem& files, std::string& refusal) {
  if (const char* named = environment_value("VOIDSCAN_DRIVE")) {
    std::optional<Drive> drive = Drive::open(files, named);
    if (!drive) refusal = "VOIDSCAN_DRIVE names no directory: " + shown_escaped(named);
    return drive;
  }
  const std::string cwd = real_path(files, ".");
  std::optional<Drive> drive = Drive::open(files, mount_point_of(files, cwd.empty() ? "/" : cwd));
  if (!drive) refusal = "The current directory lies on no readable drive";
  return drive;
}

}  // namespace voidscan
