// The DOS view of the drive, cached for a walk in preorder: the directories
// of the last path resolved stay open, each with a table of its entries'
// folded DOS names, so that the next path costs no scan of the ancestors it
// shares. Nothing cached is used without being checked against the host.
#pragma once

#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drive/directory_memory.h"
#include "host/unique_fd.h"

namespace voidscan {

struct Identity;
class Drive;
class HostFileSystem;

class DosTree {
 public:
  // The tree of `drive`, which lies on `files`; both outlive the tree.
  DosTree(HostFileSystem& files, const Drive& drive) : files_(&files), drive_(&drive) {}
  DosTree(DosTree&&) = default;
  DosTree& operator=(DosTree&&) = default;

  HostFileSystem& files() const { return *files_; }
  const Drive& drive() const { return *drive_; }

  // At most this many directories below the root stay open: the deepest
  // ones of the last path. Shallower levels keep their names and identity
  // and are opened again from the nearest open level when a path turns there.
  static constexpr size_t kMaxOpenLevels = 64;

  // The directory reached from the root of the drive through `components` (DOS
  // names), never through a link, always on the drive's device. The
  // descriptor belongs to the tree and is valid until the next call to it.
  // -1 with errno ENOENT (a component missing), ENOTDIR (not a directory, or
  // a link), EXDEV (another file system) or the host's own error (EACCES, and
  // EMFILE once no descriptor the tree keeps open can be let go). `dos_path`
  // receives "C:\" and the DOS names of the directories reached, each with
  // "\" after it.
  int open_directory(const std::vector<std::string>& components, std::string* dos_path = nullptr);

  // The host name of the entry of `dir_fd` (last returned by open_directory)
  // that answers to `dos_component`: a byte-equal DOS name wins, else the
  // first match in byte order of the host names. When the answer came from
  // looking at the entry itself, `status` receives what lstat gave for it.
  std::optional<std::string> find_entry(int dir_fd, std::string_view dos_component,
                                        std::optional<struct stat>* status = nullptr);

  // Whether a host entry spelled exactly as `dos_component` would be the one
  // it answers to, whatever else a directory holds: such an entry is its own
  // DOS name and byte-equal, and no alias (which has a "~") can equal it.
  static bool answers_as_itself(std::string_view dos_component);

  // Whether `dos_component` of `dir_fd` (last returned by open_directory)
  // answers, by the directory's entries as they are now, to the regular file
  // whose inode is `inode`: one look at the directory instead of one at the
  // entry, for a file kept open between uses.
  bool names_file(int dir_fd, std::string_view dos_component, ino_t inode);

  // The host name and identity of each directory on the way to the one that
  // `components` names, resolved and checked as open_directory does them,
  // or as view_directory did when it handed that very path out last (a
  // caller acting on the directory confirms the way from the disk again).
  struct HostStep {
    std::string host;
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::optional<std::vector<HostStep>> host_steps(const std::vector<std::string>& components);

  // Whether the entry table of the directory `components` names (the path
  // last resolved, or a part of it) still shows that directory as it is.
  bool table_is_current(const std::vector<std::string>& components);

  // The program itself removed the entry `host` from that directory; a table
  // that was current just before is brought up to date instead of being read
  // again, which would cost a scan of a wide directory for every removal.
  void note_removed(const std::vector<std::string>& components, const std::string& host,
                    bool was_current);

  // Visits the entries of a directory the tree handed out, from its first,
  // as the directory holds them now: from the table the tree keeps of it
  // while that still shows the directory unchanged, else read afresh.
  using EntryVisit = std::function<bool(std::string_view name, unsigned char type)>;
  bool read_entries(int dir_fd, const EntryVisit& visit);

  // A directory handed out for a look at its entries only (a search, a
  // listing): open as open_directory gives it (`fd`), or, with no
  // descriptor (`fd` -1), confirmed by one look at its whole host path from
  // the drive's root to be the very directory an earlier walk read
  // (recall_from), with the stamps it had before that read, so that its
  // entries are those the walk kept. Every entry of such a directory has
  // its type from the host, so that nothing of it needs a look of its own.
  struct View {
    int fd = -1;
    bool remembered = false;
    // Remembered, and not looked at yet (see Look::kWhenViewedAgain).
    bool unconfirmed = false;
    bool valid() const { return fd >= 0 || remembered; }
  };

  // When view_directory looks at the directory it hands out.
  enum class Look {
    kNow,
    // Inside a step begun with the promise that the step views this very
    // directory again (begin_step), the directory itself may be handed out
    // with the entries the walk kept of it, before any look: an answer
    // that stands only as "not found here", since the view that follows
    // looks at the directory and reads it as it is then if it changed. A
    // caller whose answer from such a view would end the test views the
    // directory again with kNow and decides by that. Elsewhere the same as
    // kNow.
    kWhenViewedAgain,
  };

  // The directory `components` names, as open_directory reaches it, or
  // confirmed so where it can be: each call looks at the directory again.
  // The names on the way are resolved by the entries of each directory as
  // they were when a call last handed that directory out, or confirmed it
  // on the way: the walk in preorder looks at every directory by itself
  // before it reaches those below it. Invalid, with errno set as
  // open_directory sets it, when it leads nowhere; valid until the next
  // call to the tree.
  View view_directory(const std::vector<std::string>& components, std::string* dos_path = nullptr,
                      Look look = Look::kNow);
  // Visits the entries of a directory view_directory handed out, as
  // read_entries does.
  bool read_entries(const View& view, const EntryVisit& visit);

  // A caller that looks at one directory in several calls in a row (a test
  // of its entries, then its listing) marks the start of such a step: within
  // it, a path found by its whole look-up from the root to lead where the
  // tree's levels lead is taken as leading there for the rest of the step,
  // while every directory's entries are still checked at each call. Between
  // steps, and before the first, every call looks the path up again.
  // `viewed_again`: the caller promises that the step ends with a view of
  // the directory it views first, after which nothing of the step depends
  // on that first view (Look::kWhenViewedAgain). A directory handed out
  // unconfirmed and not viewed again is forgotten when the step ends.
  void begin_step(bool viewed_again = false);
  void end_step();

  // Entries an earlier walk of the drive read (directory_memory.h): a
  // directory that has no current table here is not read again while its
  // stamps are those that walk saw.
  void recall_from(std::shared_ptr<const DirectoryMemory> memory) { memory_ = std::move(memory); }
  const std::shared_ptr<const DirectoryMemory>& memory() const { return memory_; }

  // Closes everything; the next call starts from the drive's root.
  void clear();

  // Out of descriptors: closes one the tree keeps open only to save time,
  // never `keep_fd` (a directory the caller is using); false when none is
  // left. A caller tries its open again after each.
  bool release_spare(int keep_fd) { return make_room(keep_fd); }

 private:
  struct HostEntry {
    std::string host;
    unsigned char type;    // d_type, as the directory gave it
    ino_t inode;           // d_ino, as the directory gave it
    bool removed = false;  // the program removed it since the table was read
  };
  struct NameEntry {
    std::string folded;  // the DOS name under the upper-case rule
    size_t index;        // into the table's entries
    bool aliased;        // the DOS name is an alias, not the host name
  };
  // A directory's entries as one complete read found them, with the stamps
  // the directory had before that read: while the stamps are unchanged, so
  // are the entries.
  struct NameTable {
    timespec mtime{};
    timespec ctime{};
    ino_t inode = 0;
    bool trusted = false;            // stamped before the read began
    uint64_t generation = 0;         // a new number for every table built
    std::vector<HostEntry> entries;  // in the directory's own order
    std::vector<NameEntry> names;    // by folded name, then host name
    bool named = false;              // `names` is made at the first look-up
    // Tables of up to this many entries are looked up entry by entry, and
    // their names never made.
    static constexpr size_t kScanned = 32;

    // Whether the table may stand for the directory that now has these
    // stamps: it is trusted and they are the ones it was read with.
    bool shows_unchanged(ino_t now_inode, const timespec& now_mtime,
                         const timespec& now_ctime) const;
  };
  struct Level {
    std::string dos;    // the DOS component asked for (empty for the root)
    std::string host;   // the host name it was resolved to
    std::string shown;  // its DOS name, made when a path first shows it
    UniqueFd fd;
    dev_t device = 0;
    ino_t inode = 0;
    std::optional<NameTable> table;
    uint64_t parent_generation = 0;  // the parent's table that last showed this level
    bool at_start = false;           // opened and not read since
    timespec opened_mtime{};         // the stamps when it was opened
    timespec opened_ctime{};
    // The stamps the look-up of the whole path found just now, which the
    // same call's next look at the table takes instead of asking again.
    bool looked_at = false;
    timespec seen_mtime{};
    timespec seen_ctime{};
    // The step in which the path to it was found leading here.
    uint64_t confirmed_step = 0;
  };

 private:
  // The entry of a small table that answers to `dos_component`, found entry
  // by entry: the one whose DOS name is byte-equal, else the first match in
  // byte order of the host names, as the sorted names would give it.
  static const HostEntry* scan_for(const std::vector<HostEntry>& entries,
                                   std::string_view dos_component);
  // The entry of `level` that answers to `dos_component`, by its table made
  // current; valid until the table is next read.
  const HostEntry* lookup_in(Level& level, std::string_view dos_component);
  // The same in a table as it stands.
  static const HostEntry* lookup_in_table(NameTable& table, std::string_view dos_component);
  // A directory below the root confirmed by a look at its whole host path,
  // with the entries an earlier walk kept of it.
  struct Remembered {
    std::string dos;   // the DOS component asked for
    std::string host;  // the host name it was resolved to
    NameTable table;
    bool typed = true;  // every entry has its type from the host
    // Taken from the walk's record without a look (Look::kWhenViewedAgain);
    // only ever the last of the chain, and never past its step.
    bool unconfirmed = false;
    // Its host path from the root is this long a start of remembered_path_.
    size_t path_end = 0;
    // Its DOS path is this long a start of remembered_shown_; 0 until a
    // path first shows it.
    size_t shown_end = 0;
  };
  // A level to fill, with the room of one let go of before where there is
  // one: its entries' names are written over rather than made anew.
  Remembered reused_level();
  // Keeps the room of a level let go of for the next, within bounds.
  void keep_room_of(Remembered&& level);
  // Adds `level`, reached as `dos` through `host`, below the chain; its
  // host path is the chain's as it stands.
  void push_level(Remembered&& level, const std::string& dos, const std::string& host);
  // Lets go of the remembered levels from `k` on, keeping their room.
  void let_go_of_levels_from(size_t k);
  // Fills a table's entries one by one over those it held before.
  class EntryFill {
   public:
    explicit EntryFill(std::vector<HostEntry>& entries) : entries_(entries) {}
    void add(std::string_view name, unsigned char type, ino_t inode);
    // Drops what is left of the entries held before.
    void done() { entries_.resize(count_); }

   private:
    std::vector<HostEntry>& entries_;
    size_t count_ = 0;
  };
  // view_directory's way without opening anything; false when it cannot
  // be taken (the caller then opens), with what it confirmed kept.
  bool view_remembered(const std::vector<std::string>& components, std::string* dos_path,
                       bool defer_look);
  // The remembered level, unconfirmed, for the directory `inode` reached as
  // `dos` through `host`, from the walk's one record of it; false when
  // there is none, or its entries lack their types.
  bool remember_unlooked(const std::string& dos, const std::string& host, ino_t inode,
                         const DirectoryMemory::Records& records);
  // The directories in `table`, the next a walk in preorder views, are
  // looked up in memory_ soon: what that reads is fetched ahead.
  void prefetch_below(const NameTable& table) const;
  // Forgets the last level of the chain when it is unconfirmed.
  void drop_unconfirmed();
  // The remembered level for the directory `now` shows, reached as `dos`
  // through `host`; false when the walk kept nothing of it with those stamps.
  // `records`, where given, are what the memory holds of that inode.
  bool remember_level(const std::string& dos, const std::string& host, const Identity& now,
                      const DirectoryMemory::Records* records = nullptr);
  // The level for the directory `path` below the root leads to now, reached
  // as `dos` through `host`, read as it is now; false when it cannot be
  // opened so (the caller then takes open_directory's way).
  bool read_level(const std::string& dos, const std::string& host, const std::string& path);
  void drop_levels_from(size_t k);
  // Lets go of the level's table.
  static void drop_table(Level& level) { level.table.reset(); }
  bool ensure_root();
  Level* level_of(int fd);
  const NameTable* fresh_table(Level& level, const EntryVisit* visit = nullptr,
                               bool* cut_short = nullptr);
  static void name_entries(NameTable& table);
  // Makes the entries memory_ holds of the directory with these stamps the
  // level's table, handing them to `visit` when given; false when it holds
  // none.
  bool recall(Level& level, ino_t inode, const timespec& mtime, const timespec& ctime,
              const EntryVisit* visit);
  std::optional<std::string> lookup(Level& level, std::string_view dos_component);
  bool still_valid(Level& parent, Level& child);
  bool open_child(int parent_fd, const std::string& host, Level& out);
  bool reopen(size_t k);
  // Closes one descriptor the tree keeps only to save time (never
  // `keep_fd`); false when there is none.
  bool make_room(int keep_fd);
  Level* cached_level(const std::vector<std::string>& components);
  bool path_leads_to(size_t depth);
  // Appends the DOS name of `level` and a "\" to a DOS path.
  static void append_shown(std::string& dos_path, Level& level);
  // Whether the path to level `depth` was found leading there in this step.
  bool confirmed(size_t depth) const {
    return in_step_ && (depth == 0 || levels_[depth].confirmed_step == step_);
  }
  // Host paths up to this length are checked by one look-up from the root;
  // longer ones level by level.
  static constexpr size_t kCheckablePath = 4000;
  void close_shallow_levels();

  HostFileSystem* files_;
  const Drive* drive_;
  std::vector<Level> levels_;         // levels_[0] is the drive's root
  bool entries_show_inodes_ = false;  // d_ino is st_ino on the drive's file system
  bool ends_marked_ = false;          // a read that reaches the end says so
  std::shared_ptr<const DirectoryMemory> memory_;
  // The chain view_directory confirmed last, from the root's child down.
  std::vector<Remembered> remembered_;
  // The host path of the deepest level remembered, or of more: each level
  // knows where its own ends, so that the path of a chain is never built
  // again from its names.
  std::string remembered_path_;
  // The DOS path of the chain, as far as a path has shown it, each level's
  // DOS name made once.
  std::string remembered_shown_;
  // Levels let go of, whose room the next ones reuse; a few only.
  std::vector<Remembered> spare_;
  static constexpr size_t kSpareLevels = 8;
  static constexpr size_t kSpareEntries = 4096;
  std::string checked_path_;  // path_leads_to's, its room kept from one call to the next
  size_t open_levels_ = 0;    // levels below the root with an open descriptor
  uint64_t generations_ = 0;
  uint64_t step_ = 0;
  bool in_step_ = false;
  bool step_viewed_again_ = false;  // the step began with that promise
};

}  // namespace voidscan
