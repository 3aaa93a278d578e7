// Delete mode as a user sees it: the real program in an 80x25 tmux pane on a
// temporary drive. The messages of the last directory are replaced by the
// closing screen as soon as the survey ends, so the rows are read while a
// scripted command interpreter (COMSPEC) holds the run at each command that
// follows a finished directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/fake_interpreter.h"
#include "testsupport/program_pane.h"

namespace voidscan::testing {
namespace {

std::string at_column_5(std::string_view text) { return "    " + std::string(text); }

class DeleteScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_UNLESS_PANES_RUN(); }

  TempDrive drive_;
};

// The interpreter's side of the holds.
class HeldRun {
 public:
  explicit HeldRun(const TempDrive& outside) : outside_(outside) {
    install_fake_interpreter(outside_);
  }
  PaneRun pane(std::string cwd) const {
    PaneRun run;
    run.cwd = std::move(cwd);
    run.env = {{"COMSPEC", outside_.host("interpreter")}, {"HOLD_DIR", outside_.path()}};
    return run;
  }
  // The command line the run is held at; empty if it is not held by the
  // deadline.
  std::string next_hold() {
    const auto end = std::chrono::steady_clock::now() + TmuxSession::kDefaultDeadline;
    while (!outside_.exists("held")) {
      if (std::chrono::steady_clock::now() >= end) return "";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return outside_.read_file("held");
  }
  void release() { std::remove(outside_.host("held").c_str()); }

 private:
  const TempDrive& outside_;
};

TEST_F(DeleteScreenTest, RowsOfEachDirectoryShowWhatBecameOfIt) {
  struct Case {
    const char* what;
    const char* list;
    const char* cwd;  // of the program, relative to the drive
    const char* row10;
    const char* row12;
    bool save_stays;
  };
  const Case cases[] = {
      // Row 10 still shows the previous removal: a protected directory is
      // not announced.
      {"protected by a lower-case line with a trailing backslash", "c:\\games\\save\\\r\n", "",
       "Deleting C:\\A", "C:\\GAMES\\SAVE is protected!  Not deleting it!", true},
      {"an empty list", "", "", "Deleting C:\\GAMES\\SAVE", "C:\\GAMES\\SAVE has been deleted!",
       false},
      {"the program's current directory", "", "GAMES/SAVE", "Deleting C:\\GAMES\\SAVE",
       "C:\\GAMES\\SAVE has been NOT deleted!", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDrive drive;
    TempDrive outside;
    drive.make_dirs({"A", "GAMES/KEEP", "GAMES/SAVE"});
    drive.write_file("GAMES/KEEP/file", "x");
    drive.write_file("nodelete.sub", c.list);
    HeldRun held(outside);
    auto session = start_program(drive, {"/D"}, held.pane(c.cwd));
    auto rows_are = [&](const std::string& row8, const std::string& row10,
                        const std::string& row12) {
      return session->wait_for([&](const std::vector<std::string>& rows) {
        return rows[4] == "Pass #2:  Checking for empty Subdirectories (DELETE Mode)" &&
               rows[7] == row8 && rows[9] == row10 && rows[11] == row12;
      });
    };

    ASSERT_EQ(held.next_hold(), "dir C:\\A\\*.* > \\work.sub");
    EXPECT_TRUE(rows_are("", "", "")) << session->screen();
    held.release();
    ASSERT_EQ(held.next_hold(), "dir C:\\GAMES\\*.* > \\work.sub");
    EXPECT_TRUE(rows_are(at_column_5("C:\\A is Empty!"), at_column_5("Deleting C:\\A"),
                         at_column_5("C:\\A has been deleted!")))
        << session->screen();
    EXPECT_FALSE(drive.exists("A"));
    held.release();
    // GAMES\KEEP holds a file: it is passed over without a listing.
    ASSERT_EQ(held.next_hold(), "dir C:\\GAMES\\SAVE\\*.* > \\work.sub");
    held.release();
    ASSERT_EQ(held.next_hold(), "del \\work.sub > NUL");
    EXPECT_TRUE(rows_are(at_column_5("C:\\GAMES\\SAVE is Empty!"), at_column_5(c.row10),
                         at_column_5(c.row12)))
        << session->screen();
    EXPECT_EQ(drive.exists("GAMES/SAVE"), c.save_stays);
    held.release();

    ASSERT_EQ(session->wait_exit(), 0) << session->screen();
    EXPECT_EQ(session->prompt_row(), 6) << session->screen();
    std::vector<std::string> rows = session->rows();
    rows[5].clear();
    EXPECT_EQ(rows, closing_screen_rows()) << session->screen();
    EXPECT_EQ(drive.root_entries(), (std::vector<std::string>{"GAMES", "nodelete.sub"}));
    EXPECT_TRUE(drive.exists("GAMES/KEEP/file"));
    EXPECT_EQ(drive.read_file("nodelete.sub"), c.list);
    EXPECT_EQ(session->check_terminal_usable(), "");
  }
}

TEST_F(DeleteScreenTest, MissingProtectionListStopsAtTheFirstEmptyDirectory) {
  drive_.make_dirs({"A", "B/C"});
  auto session = start_program(drive_, {"/D"});
  ASSERT_TRUE(session->wait_for("Hit any key to return to system")) << session->screen();
  // The report starts on the row below the Console cursor, which the finding
  // left at row 9; one empty row, then the key wait.
  const std::vector<std::string> rows = session->rows();
  EXPECT_EQ(rows[7], at_column_5("C:\\A is Empty!")) << session->screen();
  EXPECT_EQ(rows[8], "") << session->screen();
  EXPECT_TRUE(std::regex_match(
      rows[9], std::regex("File not found in module VOIDSCAN at address [0-9A-F]{4}:[0-9A-F]{4}")))
      << session->screen();
  EXPECT_EQ(rows[10], "") << session->screen();
  EXPECT_EQ(rows[11], "Hit any key to return to system") << session->screen();
  EXPECT_EQ(drive_.empty_directories(), (std::vector<std::string>{"A", "B/C"}));
  EXPECT_TRUE(drive_.exists("work.tmp"));

  ASSERT_EQ(session->type_until_exit("x"), 53) << session->screen();
  // Below the screen as the run left it: the end's one line on standard
  // error, naming the file that is missing.
  EXPECT_EQ(session->prompt_row(), 14) << session->screen();
  EXPECT_EQ(session->rows()[12],
            "voidscan: C:\\NODELETE.SUB: File not found (53); an empty list protects nothing")
      << session->screen();
  EXPECT_EQ(session->check_terminal_usable(), "") << session->stty_after();
  EXPECT_EQ(drive_.empty_directories(), (std::vector<std::string>{"A", "B/C"}));
  EXPECT_TRUE(drive_.exists("work.tmp"));
}

}  // namespace
}  // namespace voidscan::testing
