// For tests, unit and whole-program: a drive C: on a fresh temporary directory, installed in a
// DosDrive of its own (on the host's file system, or on one the test hands
// over), removed with everything in it at the end.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drive/dos_drive.h"
#include "drive/drive.h"
#include "host/host_file_system.h"

namespace voidscan {

class TempDrive {
 public:
  // `current` (a path below the root, created first) becomes the drive's
  // current directory when not empty.
  explicit TempDrive(const std::string& current = "") : TempDrive(nullptr, current) {}
  // The same on `files` (a test's own file system), when not null.
  explicit TempDrive(HostFileSystem* files, const std::string& current = "")
      : dos_(files != nullptr ? *files : host_), current_(current) {
    root_ = made_directory("voidscan-drive");
    outside_ = made_directory("voidscan-outside");
    if (!current.empty()) mkdir(current);
    install(dos_);
  }
  // Opens the drive anew, with its current directory, on `files`.
  Drive open_drive(HostFileSystem& files) const {
    if (current_.empty()) return std::move(*Drive::open(files, root_));
    char here[4096];
    const bool saved = ::getcwd(here, sizeof here) != nullptr;
    Drive drive;
    if (::chdir(path(current_).c_str()) == 0) {
      drive = std::move(*Drive::open(files, root_));
      if (saved) (void)!::chdir(here);
    }
    return drive;
  }
  // Installs the drive in another DosDrive (a run's own).
  void install(DosDrive& dos) const { dos.set_drive(open_drive(dos.files())); }
  ~TempDrive() {
    dos_.set_drive(Drive());
    remove_with_mounts(root_);
    remove_with_mounts(outside_);
  }
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  // The drive, its tree and the file system it lies on.
  DosDrive& dos() { return dos_; }
  HostFileSystem& files() { return dos_.files(); }

  const std::string& root() const { return root_; }
  // A directory beside the drive, for links and hard links that lead out.
  const std::string& outside() const { return outside_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  void mkdir(const std::string& relative) const {
    std::string so_far;
    std::stringstream parts(relative);
    std::string part;
    while (std::getline(parts, part, '/')) {
      so_far += (so_far.empty() ? "" : "/") + part;
      ::mkdir(path(so_far).c_str(), 0755);
    }
  }
  void write(const std::string& relative, const std::string& text = "x") const {
    std::ofstream(path(relative), std::ios::binary) << text;
  }
  void fifo(const std::string& relative) const { ::mkfifo(path(relative).c_str(), 0644); }
  void link(const std::string& target, const std::string& relative) const {
    (void)!::symlink(target.c_str(), path(relative).c_str());
  }
  // Waits until the coarse clock has gone past the stamps that `relative`
  // has now: a read of it from then on may be kept and trusted until it
  // changes again.
  void settle(const std::string& relative) const { settle_stamps(path(relative)); }

  // Waits until the coarse clock has gone past every stamp the drive has
  // now: a file "settled" made in the root carries the newest. A walk from
  // then on may keep what it reads of each directory.
  void settle_all() const {
    write_file("settled", "");
    settle("settled");
  }

  // The same for any host path: a test tree made outside a TempDrive.
  static void settle_stamps(const std::string& host_path) {
    struct stat st;
    if (::lstat(host_path.c_str(), &st) != 0) return;
    for (;;) {
      timespec now;
      ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
      if (later(now, st.st_mtim) && later(now, st.st_ctim)) return;
      ::usleep(1000);
    }
  }
  bool exists(const std::string& relative) const {
    struct stat st;
    return ::lstat(path(relative).c_str(), &st) == 0;
  }
  std::string read(const std::string& relative) const { return read_host_file(path(relative)); }

  static std::string read_host_file(const std::string& host_path) {
    std::ifstream in(host_path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  // The same drive in the whole-program tests' terms: the root, host paths
  // below it, and the tree as lists of paths relative to the root.
  const std::string& path() const { return root_; }
  std::string host(const std::string& relative) const { return path(relative); }
  std::string read_file(const std::string& relative) const { return read(relative); }
  void write_file(const std::string& relative, const std::string& contents) const {
    write(relative, contents);
  }
  // Creates directories, with their parents.
  void make_dirs(const std::vector<std::string>& relative_dirs) const;
  // Every directory below the root that has no entry at all, in preorder
  // with siblings in byte order.
  std::vector<std::string> empty_directories() const;
  // Every directory below the root, sorted.
  std::vector<std::string> directories() const;
  // Every file below the root that is not a directory, sorted.
  std::vector<std::string> regular_files() const;
  // Names in the root.
  std::vector<std::string> root_entries() const;
  // Runs the benchmark's tree generator on the root.
  void make_tree(int dirs) const;

 private:
  // A fresh directory in $TMPDIR (or /tmp) named after `prefix`.
  static std::string made_directory(const char* prefix);
  // Unmounts what a test left mounted below `top`, then removes it all,
  // however deep.
  static void remove_with_mounts(const std::string& top);
  static bool later(const timespec& a, const timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
  }

  LinuxFileSystem host_;
  DosDrive dos_;
  std::string current_;
  std::string root_;
  std::string outside_;
};

// A mount inside a drive for the length of a test; `mounted()` is false when
// the host refuses (no privilege), and the test then skips.
class ScopedMount {
 public:
  ScopedMount(const std::string& source, const std::string& target, const char* type,
              unsigned long flags)
      : target_(target) {
    mounted_ = ::mount(source.c_str(), target.c_str(), type, flags, nullptr) == 0;
  }
  ~ScopedMount() {
    if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string target_;
  bool mounted_ = false;
};

// "C:\\" + the relative path upper-cased with backslashes, each component in
// its DOS form (alias for names that would break a line).
std::string dos_path_of(const std::string& relative);

// Splits "a/b/c" into its components.
std::vector<std::string> components_of(const std::string& relative);

}  // namespace voidscan
