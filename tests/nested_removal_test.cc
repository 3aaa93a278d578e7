// Nested empty directories go one level per Delete-mode run; the manual's
// loop repeats /D until a run deletes nothing, after a preview of the first
// run with voidscan-paths. Run here as a user's script would run it, on a
// temporary drive, and checked against find.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/run_helpers.h"

namespace voidscan::testing {
namespace {

// The lines of the manual page's example, with the drive's root given.
constexpr const char* kLoop = R"(
voidscan /T > /dev/null
voidscan-paths --unprotected > preview.txt
while voidscan /D > delete.log && grep -aq 'has been deleted!' delete.log; do
  :
done
tail -n 1 delete.log | tr -d '\r'
)";

TEST(NestedRemovalTest, RepeatingDeleteModeUntilItDeletesNothingLeavesOnlyWhatIsProtected) {
  TempDrive drive;
  // A chain four deep, a protected leaf that keeps its parent, and a
  // directory with a file whose empty subdirectory goes in the first run.
  drive.make_dirs({"a/b/c/d", "keep/x", "full/sub"});
  drive.write_file("full/file", "data");
  drive.write_file("nodelete.sub", "C:\\KEEP\\X\r\n");
  const std::string work = drive.path() + ".work";
  std::filesystem::create_directory(work);

  ProgramRun run;
  run.program = "/bin/sh";
  run.arguments = {"-c", kLoop};
  run.cwd = work;
  run.environment = {{"VOIDSCAN_DRIVE", drive.path()},
                     {"PATH", std::filesystem::path(VOIDSCAN_EXE).parent_path().string() + ":" +
                                  std::string(std::getenv("PATH"))}};
  run.unset = {"COMSPEC"};
  const ProgramResult result = run_program(run);
  std::error_code ignored;
  const std::string preview = [&] {
    std::string text;
    FILE* file = std::fopen((work + "/preview.txt").c_str(), "rb");
    if (file != nullptr) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
      std::fclose(file);
    }
    return text;
  }();
  std::filesystem::remove_all(work, ignored);

  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.output, "Finished!\n");
  // The preview named what the first run removes: the leaves of the
  // unprotected trees.
  EXPECT_EQ(preview, drive.host("a/b/c/d") + "\n" + drive.host("full/sub") + "\n");
  // Nothing empty is left but the protected leaf, and all else is kept.
  EXPECT_EQ(find_empty_dos_paths(drive), (std::vector<std::string>{"C:\\KEEP\\X"}));
  EXPECT_EQ(drive.directories(), (std::vector<std::string>{"full", "keep", "keep/x"}));
  EXPECT_EQ(drive.regular_files(),
            (std::vector<std::string>{"empty.sub", "full/file", "nodelete.sub"}));
}

}  // namespace
}  // namespace voidscan::testing
