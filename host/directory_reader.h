// The one reader of a host directory's entries: it parses the records the
// host file system's read_entries gives, for every part of the program that
// walks a directory. Also the DOS attributes of an entry as the host gives
// them.
#pragma once

#include <stdint.h>

#include <functional>
#include <string_view>

namespace voidscan {

class HostFileSystem;

using EntryVisitor = std::function<bool(std::string_view name, unsigned char type, uint64_t inode)>;

// How a walk of a directory reads it. `at_start`: the descriptor has not
// been read since it was opened, so it need not be rewound. `read_more`,
// when given, is asked before every read from the host after the first;
// false ends the walk there, as a success. `ends_marked`: the directory's
// file system marks the last record of a read that reached the directory's
// end (FileSystemTraits::reads_mark_their_end), so such a read is not
// followed by one that only finds nothing more.
struct EntryReading {
  bool at_start = false;
  const std::function<bool()>* read_more = nullptr;
  bool ends_marked = false;
};

// Calls `visit` with the name, d_type and d_ino of every entry of the open
// directory `dir_fd` except "." and "..", from its first entry, until `visit`
// returns false. false, with errno set, when the directory cannot be read.
// The name handed to `visit` is followed by a NUL in memory.
bool for_each_entry(HostFileSystem& fs, int dir_fd, const EntryVisitor& visit,
                    const EntryReading& how = {});

enum class EntryKind { Directory, Regular, Link, Other, Gone };

// What an entry is, from its d_type; only DT_UNKNOWN costs an lstat
// (fstatat without following a link). Gone when it has vanished meanwhile;
// Other when it is there but cannot be looked at.
EntryKind entry_kind(HostFileSystem& fs, int dir_fd, std::string_view name, unsigned char type);

// Hidden: the name begins with ".". System: neither a regular file, nor a
// directory, nor a link. Ordinary (what attribute 0 finds): a regular file
// or a link that is not hidden.
inline bool is_hidden_name(std::string_view name) { return !name.empty() && name[0] == '.'; }
inline bool is_ordinary(std::string_view name, EntryKind kind) {
  return !is_hidden_name(name) && (kind == EntryKind::Regular || kind == EntryKind::Link);
}

}  // namespace voidscan
