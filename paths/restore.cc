/*
 * Reads a journal of directory records and makes the recorded directories again, with their
 * extended attributes, owner, mode and times. The work runs in stages whose order matters: the
 * whole input is read and checked, the latest record of each path is restored with parents before
 * children, and times are set once no more directories will be made. Each stage leaves its result
 * in a member for the next, from accepted entries to directories made. A refused line or directory
 * sets the status to 1 and the run goes on; unreadable input, or input without a single record,
 * returns 2 before anything is made. Directories are reached from the drive's root one level at a
 * time, so that a link or a foreign mount on the way is refused.
 */
#include "paths/restore.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "drive/drive_directory.h"
#include "host/directory_attributes.h"
#include "host/file_identity.h"
#include "host/host_file_system.h"
#include "host/unique_fd.h"
#include "paths/report_line.h"
#include "system/directory_record.h"

namespace voidscan {

namespace {

// One accepted record. one_line() builds it only from a record that has a path, attributes and
// this drive's root, which is why restore() reads the attributes without testing for them.
struct Entry {
  size_t line = 0;
  DirectoryRecord record;
  std::string path;                // host bytes below the root
  std::vector<std::string> parts;  // its components
};

// A directory made by this restore, whose times are set once everything
// below it has been made (making an entry changes its directory's times).
struct Made {
  size_t line = 0;
  std::optional<int64_t> parent_mtime_ns;  // what its record says of its parent
  std::string path;
  std::vector<std::string> parts;
  // Noted when the directory was made; set_times() compares it to notice that another directory
  // has taken the name since.
  ino_t inode = 0;
  int64_t atime_ns = 0;
  int64_t mtime_ns = 0;
};

// The mask drops the file type bits, so a raw st_mode can be passed: 040755 gives "0755". The
// largest value, "7777", fits the buffer with its NUL.
std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The first `count` components as a path: {"a", "b", "c"} with 2 gives "a/b", and 0 gives an empty
// string. `count` must not exceed parts.size().
std::string joined(const std::vector<std::string>& parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

// The components of a recorded path; nullopt with `why` set for one that
// could lead anywhere but below the drive's root.
std::optional<std::vector<std::string>> split_path(const std::string& path, std::string& why) {
  if (path.empty()) {
    why = "an empty path (the drive's root is never removed): refused";
    return std::nullopt;
  }
  if (path[0] == '/') {
    why = "an absolute path leads outside the drive: refused";
    return std::nullopt;
  }
  // The system calls take C strings, which end at a NUL: "b\0c" would be checked as one name and
  // made as "b".
  if (path.find('\0') != std::string::npos) {
    why = "a path with a NUL byte: refused";
    return std::nullopt;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  // The loop ends only after the piece behind the last "/" has been checked too, so "a/" is
  // refused for its empty last component, just as "a//b" is. On success there is at least one
  // component, which restore() relies on when it takes parts.back().
  for (;;) {
    const size_t end = path.find('/', start);
    std::string part =
        path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty()) {
      why = "a path with an empty component: refused";
      return std::nullopt;
    }
    if (part == "." || part == "..") {
      why = "a path through \"" + part + "\" may lead outside the drive: refused";
      return std::nullopt;
    }
    parts.push_back(std::move(part));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

class Restorer {
 public:
  Restorer(DosDrive& dos, const RestoreRequest& request, PathsOutput& out)
      : dos_(dos), files_(dos.files()), request_(request), out_(out) {
    source_ = request.file == "-" ? "(standard input)" : printable(request.file);
  }

  int run() {
    if (!read_entries()) return 2;
    // Counts lines that parsed as records, even those refused afterwards. A journal whose records
    // are all refused therefore ends with 1, and an empty file with 2.
    if (records_seen_ == 0) {
      out_.message("voidscan-paths: " + source_ +
                   ": not a journal: no line is a VOIDSCAN directory record\n");
      return 2;
    }
    for (Entry& entry : latest_entries()) restore(entry);
    // Must come before the loop below, as it changes the modification times that loop applies. In
    // a dry run made_ is empty and both do nothing.
    take_times_from_children();
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) set_times(*it);
    return status_;
  }

 private:
  // Reports and goes on; the status stays 1 from here. An empty `path` is for lines refused before
  // their path is known.
  void refuse(size_t line, const std::string& path, const std::string& why) {
    std::string text = "voidscan-paths: " + source_ + ":" + std::to_string(line) + ": ";
    if (!path.empty()) text += printable(path) + ": ";
    out_.message(text + why + "\n");
    status_ = 1;
  }

  void say(const std::string& text) { out_.path(text + "\n"); }

  // Reads the file line by line, each at most kLongestRecordLine bytes.
  bool read_entries() {
    // Descriptor 0 is standard input and is left unowned, so it stays open; a file opened here is
    // closed by `owned` on every return.
    int fd = 0;
    UniqueFd owned;
    if (request_.file != "-") {
      owned.reset(files_.open_at(AT_FDCWD, request_.file.c_str(), O_RDONLY | O_CLOEXEC));
      if (!owned.valid()) {
        out_.message("voidscan-paths: " + source_ + ": " + ::strerror(errno) + "\n");
        return false;
      }
      fd = owned.get();
    }
    std::string line;
    bool too_long = false;
    size_t number = 1;
    std::string buffer(64 * 1024, '\0');
    for (;;) {
      const long got = files_.read(fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        out_.message("voidscan-paths: " + source_ + ": " + ::strerror(errno) + "\n");
        return false;
      }
      if (got == 0) break;
      std::string_view chunk(buffer.data(), static_cast<size_t>(got));
      while (!chunk.empty()) {
        const size_t end = chunk.find('\n');
        const std::string_view piece = chunk.substr(0, end);
        // A line may be spread over several reads and is gathered here. Once it would pass the
        // limit its text is dropped and the rest skipped up to the next LF, so a huge line cannot
        // fill memory.
        if (!too_long) {
          if (line.size() + piece.size() > kLongestRecordLine) {
            too_long = true;
            line.clear();
            line.shrink_to_fit();
          } else {
            line.append(piece);
          }
        }
        // No LF in what is left of this chunk: the piece waits in `line` for the next read.
        if (end == std::string_view::npos) break;
        one_line(number++, line, too_long);
        line.clear();
        too_long = false;
        chunk.remove_prefix(end + 1);
      }
    }
    // The last line may lack its LF. An overlong one has an empty `line` by now, so the flag has
    // to be tested as well.
    if (!line.empty() || too_long) one_line(number, line, too_long);
    return true;
  }

  void one_line(size_t number, std::string& line, bool too_long) {
    if (too_long) {
      refuse(number, "",
             "longer than " + std::to_string(kLongestRecordLine) + " bytes: no record, refused");
      return;
    }
    // Takes a journal with CR LF line ends; blank lines are then passed over without a message,
    // though they still count in the line numbers.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) return;
    std::string problem;
    std::optional<DirectoryRecord> record = parse_record_line(line, problem);
    if (!record) {
      refuse(number, "", problem + ": refused");
      return;
    }
    ++records_seen_;
    if (!record->path) {
      // A plan's line for a name that resolved to nothing: nothing to put back.
      say("nothing recorded to restore (line " + std::to_string(number) + ", " +
          printable(record->dos_path) + (record->verdict ? ": " + *record->verdict : "") + ")");
      return;
    }
    std::string why;
    std::optional<std::vector<std::string>> parts = split_path(*record->path, why);
    if (!parts) {
      refuse(number, *record->path, why);
      return;
    }
    if (!record->attributes) {
      refuse(number, *record->path, "the record tells no mode, owner or times: refused");
      return;
    }
    // The path is relative to the drive it was recorded on: below any other
    // root it would name another directory altogether.
    if (record->drive_root != dos_.drive().host_root()) {
      refuse(number, *record->path,
             "recorded on the drive " + printable(record->drive_root) + ", not this drive (" +
                 printable(dos_.drive().host_root()) +
                 "): refused (set VOIDSCAN_DRIVE to the drive it was recorded on)");
      return;
    }
    Entry entry;
    entry.line = number;
    // The path is copied out before the record is moved into the entry below.
    entry.path = *record->path;
    entry.parts = std::move(*parts);
    entry.record = std::move(*record);
    recorded_.insert(entry.path);
    entries_.push_back(std::move(entry));
  }

  // One record a path, the latest; parents before children, each depth in
  // the order of the file.
  std::vector<Entry>& latest_entries() {
    // A later index overwrites an earlier one. For the paths a, b, a the map ends as a=2, b=1, and
    // entries 1 and 2 are kept.
    std::map<std::string, size_t> last;
    for (size_t i = 0; i < entries_.size(); ++i) last[entries_[i].path] = i;
    std::vector<Entry> kept;
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (last[entries_[i].path] == i) kept.push_back(std::move(entries_[i]));
    }
    // A parent always has fewer components than its children, so sorting by depth puts it first:
    // a/b/c, a, a/b becomes a, a/b, a/b/c. Stability keeps the file's order within a depth.
    std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) {
      return a.parts.size() < b.parts.size();
    });
    entries_ = std::move(kept);
    return entries_;
  }

  // The directory of the first `count` components, opened from the root one
  // level at a time, never through a link and never into another mount.
  // Invalid with `missing` set to the depth of a level that does not exist,
  // else with `why` set.
  UniqueFd walk(const std::vector<std::string>& parts, size_t count, size_t& missing,
                std::string& why) {
    const Drive& d = dos_.drive();
    // `count` stands for "no level is missing"; callers test missing < count to tell absence from
    // the failures explained in `why`.
    missing = count;
    UniqueFd level;
    // `parent` is a borrowed number, first the drive's root and then whatever `level` owns, so it
    // must be renewed whenever `level` changes.
    int parent = d.root_fd();
    for (size_t i = 0; i < count; ++i) {
      const std::string shown = printable(joined(parts, i + 1));
      Identity id;
      if (!files_.identify_at(parent, parts[i].c_str(), id)) {
        if (errno == ENOENT) {
          missing = i;
        } else {
          why = shown + ": " + ::strerror(errno);
        }
        return UniqueFd();
      }
      if (!id.is_directory) {
        why = (S_ISLNK(id.mode) ? "a symbolic link stands in the way at "
                                : "a file that is no directory stands in the way at ") +
              shown + " (never followed): refused";
        return UniqueFd();
      }
      if (!is_drive_directory(d, id)) {
        why = "another mount is in the way at " + shown + " (never entered): refused";
        return UniqueFd();
      }
      // O_PATH is enough to go further down and needs no read permission on the directory. The
      // name could be replaced between the look above and this open, hence the comparison of the
      // two identities.
      DriveDirectory next = open_drive_directory(files_, d, parent, parts[i].c_str(), O_PATH);
      if (!next.valid() || !same_file(next.id, id)) {
        why = shown + ": changed while it was opened: refused";
        return UniqueFd();
      }
      // Closes the level above, which is no longer needed once the next one has been opened
      // through it.
      level = std::move(next.fd);
      parent = level.get();
    }
    if (count == 0) {
      // The caller closes what it gets, so for an entry directly below the root it gets a copy and
      // the drive's own descriptor stays open.
      level.reset(files_.duplicate(d.root_fd()));
      if (!level.valid()) why = std::string("the drive's root: ") + ::strerror(errno);
    }
    return level;
  }

  void restore(const Entry& entry) {
    const DirectoryAttributes& want = *entry.record.attributes;
    const size_t depth = entry.parts.size();
    size_t missing = 0;
    std::string why;
    // Walks to the parent only; the last component is looked up separately below because it is
    // expected to be absent.
    const UniqueFd parent = walk(entry.parts, depth - 1, missing, why);
    // A dry run makes nothing, so a parent it has merely announced is still missing. With a and
    // a/b both gone, a/b finds level 0 missing, sees "a" among the planned paths and is announced
    // too.
    if (!parent.valid() && request_.dry_run && missing < depth - 1 &&
        planned_below(entry, missing)) {
      say_would_restore(entry);
      return;
    }
    if (!parent.valid()) {
      // Only a missing level is explained here; for other failures walk() has already filled
      // `why`.
      if (missing < depth - 1) {
        const std::string above = joined(entry.parts, missing + 1);
        if (recorded_.count(above) != 0) {
          why = "its directory " + printable(above) + " could not be restored";
        } else {
          why = "its directory " + printable(above) +
                " is missing and not recorded: refused, not guessed";
        }
      }
      refuse(entry.line, entry.path, why);
      return;
    }
    const std::string& name = entry.parts.back();
    Identity there;
    // Something has this name already. A directory is left as it is and does not affect the
    // status, so a journal can be run again over a partly restored tree; anything else counts as a
    // refusal.
    if (files_.identify_at(parent.get(), name.c_str(), there)) {
      if (there.is_directory) {
        say("already there, left untouched: " + printable(entry.path));
      } else {
        refuse(entry.line, entry.path,
               "something that is no directory stands there: left untouched, not restored");
      }
      return;
    }
    if (errno != ENOENT) {
      refuse(entry.line, entry.path, ::strerror(errno));
      return;
    }
    // The last point before the drive is changed; all checks above apply to a dry run as well.
    if (request_.dry_run) {
      say_would_restore(entry);
      return;
    }
    // Made for its owner alone until everything is set, so that nobody else
    // enters it meanwhile.
    if (files_.make_directory_at(parent.get(), name.c_str(), 0700) != 0) {
      refuse(entry.line, entry.path, std::string("cannot be made: ") + ::strerror(errno));
      return;
    }
    const DriveDirectory opened =
        open_drive_directory(files_, dos_.drive(), parent.get(), name.c_str());
    if (!opened.valid()) {
      refuse(entry.line, entry.path, "made, but changed before it could be set up");
      return;
    }
    const UniqueFd& fd = opened.fd;
    const Identity& made = opened.id;
    std::vector<std::string> not_set;
    // Extended attributes come before the mode because setting an access ACL also changes the
    // permission bits; the mode set last is the one that stands.
    set_attributes(fd.get(), want, not_set);
    // The owner before the mode: a change of owner may clear the setgid bit.
    struct stat st {};
    // The owner is changed only where it differs, so a user restoring directories of their own
    // needs no right to change owners.
    if (files_.stat_open(fd.get(), &st) == 0 &&
        (st.st_uid != want.owner || st.st_gid != want.group)) {
      if (files_.change_owner(fd.get(), want.owner, want.group) != 0) {
        const int error = errno;
        const bool group_set =
            files_.change_owner(fd.get(), static_cast<uid_t>(-1), want.group) == 0;
        not_set.push_back(
            group_set ? "owner " + std::to_string(want.owner) + " (" + ::strerror(error) + ")"
                      : "owner " + std::to_string(want.owner) + " and group " +
                            std::to_string(want.group) + " (" + ::strerror(error) + ")");
      }
    }
    if (files_.change_mode(fd.get(), want.mode) != 0) {
      // A chmod can succeed and still lose bits: Linux drops setgid when the caller is not in the
      // directory's group, so 2755 may come back as 0755. The mode is therefore read back.
      not_set.push_back("mode " + octal(want.mode) + " (" + ::strerror(errno) + ")");
    } else if (files_.stat_open(fd.get(), &st) == 0 && (st.st_mode & 07777) != want.mode) {
      not_set.push_back("mode " + octal(want.mode) + " (the system kept " + octal(st.st_mode) +
                        ")");
    }
    for (const std::string& unread : want.unreadable) {
      not_set.push_back(printable(unread) + " (it could not be read when the record was made)");
    }
    // Added even when some attributes could not be set, so a partly restored directory still gets
    // its times.
    made_.push_back({entry.line, entry.record.parent_mtime_ns, entry.path, entry.parts, made.inode,
                     want.atime_ns, want.mtime_ns});
    if (not_set.empty()) {
      say("restored " + printable(entry.path));
      return;
    }
    std::string list;
    for (const std::string& item : not_set) list += (list.empty() ? "" : ", ") + item;
    // Goes to the results like a full restoration; the refusal after it names what is lacking and
    // sets the status to 1.
    say("restored " + printable(entry.path) + " (in part)");
    refuse(entry.line, entry.path, "restored, but could not set " + list);
  }

  // In a dry run: whether every level from the missing one down to the
  // entry's directory is one this run would restore.
  bool planned_below(const Entry& entry, size_t missing) const {
    // With a/b/c and level 0 missing this asks for "a" and "a/b"; the entry itself is not asked
    // for.
    for (size_t count = missing + 1; count < entry.parts.size(); ++count) {
      if (planned_.count(joined(entry.parts, count)) == 0) return false;
    }
    return true;
  }

  void say_would_restore(const Entry& entry) {
    const DirectoryAttributes& want = *entry.record.attributes;
    // Lets deeper entries find this path as planned, which works because parents are handled
    // first.
    planned_.insert(entry.path);
    say("would restore " + printable(entry.path) + ": mode " + octal(want.mode) + ", uid " +
        std::to_string(want.owner) + ", gid " + std::to_string(want.group) + ", " +
        std::to_string(want.attributes.size()) + " extended attribute(s)");
  }

  // The recorded extended attributes, and only those: what the new directory
  // took from its parent's default ACL goes first.
  void set_attributes(int fd, const DirectoryAttributes& want, std::vector<std::string>& not_set) {
    std::vector<std::string> now;
    if (list_extended_attributes(fd, now)) {
      for (const std::string& name : now) {
        const bool recorded =
            std::any_of(want.attributes.begin(), want.attributes.end(),
                        [&](const ExtendedAttribute& a) { return a.name == name; });
        // A name the record also holds is left for the second loop, which sets the recorded value.
        if (recorded) continue;
        if (const int error = remove_extended_attribute(fd, name)) {
          not_set.push_back("the removal of " + printable(name) + " (" + ::strerror(error) + ")");
        }
      }
    }
    for (const ExtendedAttribute& attribute : want.attributes) {
      if (const int error = set_extended_attribute(fd, attribute)) {
        not_set.push_back(printable(attribute.name) + " (" + ::strerror(error) + ")");
      }
    }
  }

  // A directory removed only once a subdirectory was removed before it (in
  // an earlier run) had its modification time moved by that rmdir: what it
  // was before is the one the first such subdirectory's record saw.
  void take_times_from_children() {
    // The pointers lead into made_, which must not grow while this map is in use.
    std::map<std::string, Made*> by_path;
    for (Made& made : made_) by_path[made.path] = &made;
    std::map<std::string, size_t> first_child_line;
    for (const Made& child : made_) {
      // A child directly below the root has no parent among the restored directories.
      if (!child.parent_mtime_ns || child.parts.size() < 2) continue;
      const auto parent = by_path.find(joined(child.parts, child.parts.size() - 1));
      // Only a child recorded before its parent counts; the parent must also have been made by
      // this run.
      if (parent == by_path.end() || child.line > parent->second->line) continue;
      size_t& first = first_child_line[parent->first];
      if (first != 0 && first < child.line) continue;
      first = child.line;
      parent->second->mtime_ns = *child.parent_mtime_ns;
    }
  }

  void set_times(const Made& made) {
    size_t missing = 0;
    std::string why;
    // Walked again from the root rather than kept open, so the path is checked anew and no
    // descriptor is held for each directory made.
    const UniqueFd parent = walk(made.parts, made.parts.size() - 1, missing, why);
    const char* name = made.parts.back().c_str();
    UniqueFd fd;
    if (parent.valid()) {
      fd.reset(open_directory_entry(files_, parent.get(), name));
      // The restored mode may deny reading even to its owner, as 0300 does; O_PATH opens the
      // directory without that permission.
      if (!fd.valid() && errno == EACCES) {
        fd.reset(open_directory_entry(files_, parent.get(), name, O_PATH));
      }
    }
    Identity id;
    if (!fd.valid() || !files_.identify(fd.get(), id) || id.inode != made.inode) {
      refuse(made.line, made.path, "its times could not be set: it changed after it was restored");
      return;
    }
    if (const int error = set_directory_times(fd.get(), made.atime_ns, made.mtime_ns)) {
      refuse(made.line, made.path, std::string("its times could not be set: ") + ::strerror(error));
    }
  }

  DosDrive& dos_;
  HostFileSystem& files_;
  const RestoreRequest& request_;
  PathsOutput& out_;
  std::string source_;
  std::vector<Entry> entries_;
  // Every accepted path, including those whose restoration fails; restore() uses it to tell a
  // parent that could not be restored from one the journal never mentions.
  std::set<std::string> recorded_;
  std::set<std::string> planned_;  // dry run: the paths it would restore
  std::vector<Made> made_;
  size_t records_seen_ = 0;
  int status_ = 0;
};

}  // namespace

int restore_journal(DosDrive& dos, const RestoreRequest& request, PathsOutput& out) {
  return Restorer(dos, request, out).run();
}

}  // namespace voidscan
