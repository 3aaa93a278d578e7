// A temporary directory tree that whole-program tests use as drive C:.
#pragma once

#include <string>
#include <vector>

namespace voidscan::testing {

class TempDrive {
 public:
  TempDrive();
  ~TempDrive();
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  const std::string& path() const { return root_; }
  std::string host(const std::string& relative) const { return root_ + "/" + relative; }

  // Creates directories (with parents) and files with contents.
  void make_dirs(const std::vector<std::string>& relative_dirs) const;
  void write_file(const std::string& relative, const std::string& contents) const;
  std::string read_file(const std::string& relative) const;
  bool exists(const std::string& relative) const;

  // Every directory below the root that has no entry at all, as paths
  // relative to the root, in preorder with siblings in byte order.
  std::vector<std::string> empty_directories() const;
  // Every directory below the root, relative, sorted.
  std::vector<std::string> directories() const;
  // Every regular file below the root, relative, sorted.
  std::vector<std::string> files() const;
  // Names in the root.
  std::vector<std::string> root_entries() const;

  // Generates a tree of `dirs` directories on the root with
  // bench/make_tree.py. A generator that fails, or makes another number of
  // directories, fails the test (a fatal failure, with its output), so that
  // no test passes on a drive left empty.
  void make_tree(int dirs) const;

 private:
  std::string root_;
};

// "C:\" + the relative path upper-cased with backslashes, each component in
// its DOS form (alias for names that would break a line).
std::string dos_path_of(const std::string& relative);

// Splits "a/b/c" into its components.
std::vector<std::string> components_of(const std::string& relative);

}  // namespace voidscan::testing
