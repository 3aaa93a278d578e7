// Long directory paths as a user sees them in Interactive mode: the real
// program in an 80x25 tmux pane on a temporary drive holding deep project
// trees. A finding that wraps stays whole above its question, and nothing a
// long path left behind shows under the next directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/program_pane.h"
#include "testsupport/run_helpers.h"

namespace voidscan::testing {
namespace {

constexpr std::string_view kPrompt = "Delete this Subdirectory [Y/N]? ";

// A chain of directories below `top`, as deep as it takes for the DOS path
// of its last one ("C:\" and the upper-cased components) to be `dos_length`
// bytes; the last component ends in "-LEAF", so that the end of the path is
// easy to recognise. Relative host path.
std::string chain_of(const std::string& top, size_t dos_length) {
  const std::vector<std::string> parts = {"node_modules", "another-dependency"};
  std::string relative = top;
  for (size_t i = 0; 3 + relative.size() + 1 + parts[i % 2].size() + 1 + 8 < dos_length; ++i)
    relative += "/" + parts[i % 2];
  const size_t room = dos_length - 3 - relative.size() - 1;
  relative += "/" + std::string(room - 5, 'x') + "-leaf";
  return relative;
}

std::string dos_path_of(const std::string& relative) {
  std::string path = "C:\\";
  for (char c : relative) path += c == '/' ? '\\' : (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return path;
}

// `text` as the pane rows that show it when it is written from column 1 of
// a row, 80 characters a row, trailing blanks removed.
std::vector<std::string> as_rows(const std::string& text) {
  std::vector<std::string> rows;
  for (size_t at = 0; at < text.size(); at += 80) rows.push_back(text.substr(at, 80));
  return rows;
}

std::string prompt_row(std::string_view typed = "") {
  std::string row = "    " + std::string(kPrompt) + std::string(typed);
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

class LongPathsScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_UNLESS_PANES_RUN(); }

  TempDrive drive_;
};

// A path of 200 characters: its finding fills rows 9 to 11 from column 1
// (row 8 stays blank, as for any finding too long for it), and the question
// stands on row 12, where the answer is typed. Removed or kept, nothing of it
// shows under the short directory asked about next.
class TwoHundredCharacterPathTest : public LongPathsScreenTest,
                                    public ::testing::WithParamInterface<bool> {};

TEST_P(TwoHundredCharacterPathTest, TheWholePathStandsAboveItsQuestion) {
  const bool remove = GetParam();
  const std::string long_dir = chain_of("app", 200);
  drive_.make_dirs({long_dir, "zz"});
  const std::string path = dos_path_of(long_dir);
  ASSERT_EQ(path.size(), 200u);
  ASSERT_EQ(find_empty_dos_paths(drive_), (std::vector<std::string>{path, "C:\\ZZ"}));

  auto session = start_program(drive_, {"/I"});
  std::vector<std::string> expected = as_rows(path + " is Empty!");
  ASSERT_EQ(expected.size(), 3u);
  expected.push_back(prompt_row());
  ASSERT_TRUE(status_rows_are(*session, 9, expected, 12, 37)) << session->screen();

  if (remove) {
    session->send_text("y");
    session->send_key("Enter");
    // The result replaces the question on row 12, from column 1 since it
    // is longer than a row.
    std::vector<std::string> result =
        as_rows(path + " has been deleted!  Press any key to continue");
    expected.resize(3);
    expected.insert(expected.end(), result.begin(), result.end());
    ASSERT_TRUE(status_rows_are(*session, 9, expected)) << session->screen();
    EXPECT_FALSE(drive_.exists(long_dir));
    session->send_text("x");
  } else {
    session->send_text("n");
    session->send_key("Enter");
  }

  ASSERT_TRUE(status_rows_are(*session, 8, {"    C:\\ZZ is Empty!", "", prompt_row()}, 10, 37))
      << session->screen();
  session->send_text("n");
  session->send_key("Enter");
  ASSERT_EQ(session->wait_exit(), 0) << session->screen();
  EXPECT_EQ(drive_.exists(long_dir), !remove);
  EXPECT_TRUE(drive_.exists("zz"));
  EXPECT_EQ(session->check_terminal_usable(), "");
}

INSTANTIATE_TEST_SUITE_P(Answers, TwoHundredCharacterPathTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Removed" : "Kept");
                         });

// Results that do not fit row 10 leave nothing behind: a finding that wraps
// onto row 10 (its question on row 11, its result from row 11), then a
// result moved to row 11 as the usual layout moves it, then a short
// directory whose question stands alone, and a Ctrl-C there whose key-wait
// line stands clean on row 11. With and without the wrapping finding first.
class MovedResultsTest : public LongPathsScreenTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MovedResultsTest, LeaveNothingUnderTheNextQuestion) {
  const bool wrapping_first = GetParam();
  const std::string wrapping_dir = chain_of("aa", 72);  // a finding of 82 characters
  const std::string moved_dir = chain_of("bb", 34);     // a result of 79 characters
  drive_.make_dirs({moved_dir, "cc"});
  if (wrapping_first) drive_.make_dirs({wrapping_dir});
  const std::string wrapping = dos_path_of(wrapping_dir);
  const std::string moved = dos_path_of(moved_dir);
  std::vector<std::string> empty = {moved, "C:\\CC"};
  if (wrapping_first) empty.insert(empty.begin(), wrapping);
  ASSERT_EQ(find_empty_dos_paths(drive_), empty);

  auto session = start_program(drive_, {"/I"});
  if (wrapping_first) {
    std::vector<std::string> expected = as_rows(wrapping + " is Empty!");
    expected.push_back(prompt_row());
    ASSERT_TRUE(status_rows_are(*session, 9, expected, 11, 37)) << session->screen();
    session->send_text("y");
    session->send_key("Enter");
    expected.resize(2);
    for (const std::string& row :
         as_rows(wrapping + " has been deleted!  Press any key to continue"))
      expected.push_back(row);
    ASSERT_TRUE(status_rows_are(*session, 9, expected)) << session->screen();
    session->send_text("x");
  }

  // Nothing of the directory before is left on rows 9, 11 and 12.
  ASSERT_TRUE(
      status_rows_are(*session, 8, {"    " + moved + " is Empty!", "", prompt_row()}, 10, 37))
      << session->screen();
  session->send_text("y");
  session->send_key("Enter");
  ASSERT_TRUE(status_rows_are(*session, 8,
                              {"    " + moved + " is Empty!", "", "",
                               moved + " has been deleted!  Press any key to continue"}))
      << session->screen();
  session->send_text("x");

  ASSERT_TRUE(status_rows_are(*session, 8, {"    C:\\CC is Empty!", "", prompt_row()}, 10, 37))
      << session->screen();
  session->send_key("C-c");
  ASSERT_TRUE(status_rows_are(
      *session, 8,
      {"    C:\\CC is Empty!", "", prompt_row("*Break*"), "Hit any key to return to system"}))
      << session->screen();
  ASSERT_EQ(session->type_until_exit("x"), 130) << session->screen();
  EXPECT_FALSE(drive_.exists(wrapping_dir));
  EXPECT_FALSE(drive_.exists(moved_dir));
  EXPECT_TRUE(drive_.exists("cc"));
  EXPECT_EQ(session->check_terminal_usable(), "") << session->stty_after();
}

INSTANTIATE_TEST_SUITE_P(Sequences, MovedResultsTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "AfterAWrappingFinding" : "Alone");
                         });

}  // namespace
}  // namespace voidscan::testing
