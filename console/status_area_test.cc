#include "console/status_area.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "console/keyboard.h"
#include "console/screen.h"
#include "console/test_keys.h"
#include "host/output_sink.h"

namespace voidscan {
namespace {

// The longest directory path that keeps each message on its own row, and
// what one byte more does: the message moves to column 1 of the next row and
// its own row stays blank from its column on.
TEST(StatusAreaTest, LongestPathsThatFitTheirRow) {
  struct Case {
    Place place;
    const char* before;
    const char* after;
    size_t longest;
  } cases[] = {
      {kFindingPlace, "", " is Empty!", 66},
      {kQuestionPlace, "", " has been deleted!  Press any key to continue", 31},
      {kQuestionPlace, "", " has been NOT deleted!  Press any key to continue", 27},
      {kQuestionPlace, "Deleting ", "", 67},
      {kResultPlace, "", " has been deleted!", 58},
      {kResultPlace, "", " has been NOT deleted!", 54},
      {kResultPlace, "", " is protected!  Not deleting it!", 44},
  };
  Console screen;
  for (const Case& c : cases) {
    for (size_t length : {c.longest, c.longest + 1}) {
      screen.clear_screen();
      const std::string path = "C:\\" + std::string(length - 3, 'A');
      const std::string message = c.before + path + c.after;
      show_at(screen, c.place, message);
      const std::string own_row = screen.row_text(c.place.row).substr(c.place.column - 1);
      if (length == c.longest) {
        EXPECT_EQ(own_row.substr(0, message.size()), message) << message;
      } else {
        EXPECT_EQ(own_row, std::string(own_row.size(), ' ')) << message;
        EXPECT_EQ(screen.row_text(c.place.row + 1).substr(0, message.size()), message);
      }
    }
  }
}

TEST(StatusAreaTest, SeventyCharacterPathFillsTheRowBelowTheFindingPlace) {
  Console screen;
  screen.clear_screen();
  const std::string finding = "C:\\" + std::string(67, 'X') + " is Empty!";
  ASSERT_EQ(finding.size(), 80u);
  show_at(screen, kFindingPlace, finding);
  EXPECT_EQ(screen.row_text(8), std::string(80, ' '));
  EXPECT_EQ(screen.row_text(9), finding);
  EXPECT_EQ(screen.row(), 10);
}

TEST(StatusAreaTest, PreparingAPlaceReplacesTheOldMessageOnlyFromItsColumn) {
  Console screen;
  screen.clear_screen();
  screen.set_cursor(10, 1);
  screen.print_line("xxxx" + std::string(70, 'o'));
  show_at(screen, kQuestionPlace, "Deleting C:\\A");
  EXPECT_EQ(screen.row_text(10), "xxxxDeleting C:\\A" + std::string(63, ' '));
}

// A pass's heading replaces the row-5 text and reaches the terminal before
// the pass does anything else, however long that takes.
TEST(StatusAreaTest, HeadingReplacesRowFiveAndIsDrawnAtOnce) {
  testing_keys::CountingDisplay display;
  Console screen;
  screen.set_display(&display);
  screen.set_cursor(5, 1);
  screen.print_line(std::string(70, 'o'));
  show_heading(screen, "Pass #1:  Collecting Subdirectory Information ");
  EXPECT_EQ(screen.row_text(5),
            "Pass #1:  Collecting Subdirectory Information" + std::string(35, ' '));
  EXPECT_EQ(display.flushes, 1);
  EXPECT_EQ(screen.row(), 6);
}

// A pass 2 as the modes draw it: the banner and a heading above, then one
// directory after another through a StatusArea.
class StatusAreaFlowTest : public ::testing::Test {
 public:
  static constexpr const char* kPrompt = "Delete this Subdirectory [Y/N]";

  StatusAreaFlowTest() {
    screen_.clear_screen();
    for (const char* line : {"VOIDSCAN", "a credit line", "----", ""}) screen_.print_line(line);
    show_heading(screen_, "Pass #2:  Checking for empty Subdirectories (INTERACTIVE Mode)");
    for (int row = 1; row < kFindingPlace.row; ++row) frame_.push_back(screen_.row_text(row));
    keyboard_.set_source(&keys_);
    status_ = std::make_unique<StatusArea>(screen_);
  }

  // A directory path of `length` bytes whose last component is easy to tell.
  static std::string path_of(size_t length, char last = 'Z') {
    std::string path = "C:\\";
    while (path.size() < length) path += path.size() % 13 == 12 ? '\\' : 'N';
    path.resize(length);
    path.back() = last;
    return path;
  }

  // Asks about `directory` and types `answer` and Enter; on y the result is
  // shown as the mode shows it.
  void ask(const std::string& directory, const std::string& answer) {
    status_->show_finding(directory + " is Empty!");
    status_->prepare_question();
    question_at_ = {screen_.row(), screen_.column()};
    keys_.add(testing_keys::typed(answer + "\r"));
    // An answer with a comma is answered with "Redo from start"; n follows.
    if (answer.find(',') != std::string::npos) keys_.add(testing_keys::typed("n\r"));
    keyboard_.input_line(kPrompt);
    if (answer == "y")
      status_->show_answer_result(directory + " has been deleted!  Press any key to continue");
  }

  void remove(const std::string& directory, bool is_protected = false) {
    status_->show_finding(directory + " is Empty!");
    if (is_protected) {
      status_->show(kResultPlace, directory + " is protected!  Not deleting it!");
      return;
    }
    status_->show(kQuestionPlace, "Deleting " + directory);
    status_->show(kResultPlace, directory + " has been deleted!");
  }

  // Rows 1 to 24 one after the other, 80 bytes each.
  std::string viewport() const {
    std::string text;
    for (int row = 1; row < Console::kHeight; ++row) text += screen_.row_text(row);
    return text;
  }

  // Each text whole on the screen, in this order, each starting on a row
  // below the one where the text before it ended; empty when so, else what
  // is wrong.
  std::string shown_in_order(const std::vector<std::string>& texts) const {
    const std::string all = viewport();
    size_t from = 0;
    for (const std::string& text : texts) {
      const size_t at = all.find(text, from);
      if (at == std::string::npos) return "not shown whole: " + text;
      from = ((at + text.size() - 1) / Console::kWidth + 1) * Console::kWidth;
    }
    return "";
  }

  // The rows from 8 on, trailing blanks removed, keyed by row; blank rows left out.
  std::map<int, std::string> status_rows() const {
    std::map<int, std::string> rows;
    for (int row = kFindingPlace.row; row < Console::kHeight; ++row) {
      std::string text = screen_.row_text(row);
      text.erase(text.find_last_not_of(' ') + 1);
      if (!text.empty()) rows[row] = text;
    }
    return rows;
  }

  Console screen_;
  testing_keys::TestKeySource keys_;
  Keyboard keyboard_{screen_};
  std::unique_ptr<StatusArea> status_;
  std::vector<std::string> frame_;
  Place question_at_{0, 0};
};

// The question stands on row 10 while the finding leaves it free, and on the
// row below the finding once the finding reaches row 10; the finding stays
// whole under the answer typed.
TEST_F(StatusAreaFlowTest, TheQuestionFollowsAFindingThatReachesItsRow) {
  for (size_t length : {20, 66, 67, 70, 71, 75, 150, 200, 231, 400, 1000}) {
    SCOPED_TRACE(length);
    screen_.set_cursor(kFindingPlace.row, 1);
    for (int row = kFindingPlace.row; row < Console::kHeight; ++row) {
      screen_.set_cursor(row, 1);
      screen_.clear_to_end_of_row();
    }
    status_ = std::make_unique<StatusArea>(screen_);
    const std::string path = path_of(length);
    const std::string finding = path + " is Empty!";
    ask(path, "n");
    const int finding_rows =
        finding.size() <= 76 ? 0 : static_cast<int>((finding.size() + 79) / 80);
    const int expected_row = std::max(kQuestionPlace.row, kFindingPlace.row + finding_rows + 1);
    EXPECT_EQ(question_at_.row, expected_row);
    EXPECT_EQ(question_at_.column, kQuestionPlace.column);
    EXPECT_EQ(shown_in_order({finding, "    Delete this Subdirectory [Y/N]? n "}), "");
  }
}

// In Delete mode the announcement and the outcome keep their rows while the
// path fits them, and otherwise each follows what its directory showed
// before it, all three whole, even when the viewport has to scroll.
TEST_F(StatusAreaFlowTest, DeleteModeMessagesNeverCoverEachOther) {
  for (size_t length : {20, 58, 59, 66, 67, 68, 71, 72, 150, 200, 400}) {
    SCOPED_TRACE(length);
    const std::string path = path_of(length);
    remove(path);
    EXPECT_EQ(
        shown_in_order({path + " is Empty!", "Deleting " + path, path + " has been deleted!"}), "");
    if (length <= 58) {
      EXPECT_EQ(screen_.row_text(8).substr(4, length), path);
      EXPECT_EQ(screen_.row_text(10).substr(4, length + 9), "Deleting " + path);
      EXPECT_EQ(screen_.row_text(12).substr(4, length), path);
    }
  }
}

// What one directory's messages left below their places is gone when
// the next directory is shown; what stands whole on a place, and the rows of
// a refused answer under a question at its place, stay as they always have.
TEST_F(StatusAreaFlowTest, NothingOfAnEarlierDirectoryStaysUnderALaterOne) {
  const std::string b_prompt = "    Delete this Subdirectory [Y/N]? n";
  struct Case {
    const char* name;
    std::function<void(StatusAreaFlowTest&)> earlier;
    std::function<void(StatusAreaFlowTest&)> later;
    std::map<int, std::string> rows;
  } cases[] = {
      {"a result moved to row 11",
       [](auto& t) { t.ask(path_of(40), "y"); },
       [](auto& t) { t.ask("C:\\B", "n"); },
       {{8, "    C:\\B is Empty!"}, {10, b_prompt}}},
      {"a finding of 200",
       [](auto& t) { t.ask(path_of(200), "n"); },
       [](auto& t) { t.ask("C:\\B", "n"); },
       {{8, "    C:\\B is Empty!"}, {10, b_prompt}}},
      {"a finding of 200 removed",
       [](auto& t) { t.ask(path_of(200), "y"); },
       [](auto& t) { t.ask("C:\\B", "n"); },
       {{8, "    C:\\B is Empty!"}, {10, b_prompt}}},
      {"a refused answer under a question at its place",
       [](auto& t) { t.ask("C:\\A", "y,n"); },
       [](auto& t) { t.ask("C:\\B", "n"); },
       {{8, "    C:\\B is Empty!"},
        {10, b_prompt},
        {12, "Redo from start"},
        {13, "Delete this Subdirectory [Y/N]? n"}}},
      {"a refused answer under a moved question",
       [](auto& t) { t.ask(path_of(120), "y,n"); },
       [](auto& t) { t.ask("C:\\B", "n"); },
       {{8, "    C:\\B is Empty!"}, {10, b_prompt}}},
      {"a test-mode finding of 200",
       [](auto& t) { t.status_->show_finding(path_of(200) + " is Empty!"); },
       [](auto& t) { t.status_->show_finding("C:\\B is Empty!"); },
       {{8, "    C:\\B is Empty!"}}},
      {"a removal of 200 before a protected one",
       [](auto& t) { t.remove(path_of(200)); },
       [](auto& t) { t.remove("C:\\B", true); },
       {{8, "    C:\\B is Empty!"}, {12, "    C:\\B is protected!  Not deleting it!"}}},
      {"a short removal before a protected one",
       [](auto& t) { t.remove("C:\\A"); },
       [](auto& t) { t.remove("C:\\B", true); },
       {{8, "    C:\\B is Empty!"},
        {10, "    Deleting C:\\A"},
        {12, "    C:\\B is protected!  Not deleting it!"}}},
      {"an outcome moved to row 13 before a protected one",
       [](auto& t) { t.remove(path_of(60)); },
       [](auto& t) { t.remove("C:\\B", true); },
       {{8, "    C:\\B is Empty!"},
        {10, "    Deleting " + path_of(60)},
        {12, "    C:\\B is protected!  Not deleting it!"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_.clear_screen();
    for (int row = 1; row < kFindingPlace.row; ++row) {
      screen_.set_cursor(row, 1);
      for (char ch : frame_[row - 1]) screen_.put_byte(static_cast<uint8_t>(ch));
    }
    status_ = std::make_unique<StatusArea>(screen_);
    c.earlier(*this);
    c.later(*this);
    EXPECT_EQ(status_rows(), c.rows);
  }
}

// A finding too long for the rows below the heading scrolls the banner up;
// the next directory finds the banner and the heading back in their rows
// and nothing else above or below its own messages.
TEST_F(StatusAreaFlowTest, AfterAScrollTheBannerAndHeadingStandAgain) {
  const std::string huge = path_of(1500);
  status_->show_finding(huge + " is Empty!");
  ASSERT_NE(screen_.row_text(1), frame_[0]);
  ask("C:\\B", "n");
  for (int row = 1; row < kFindingPlace.row; ++row)
    EXPECT_EQ(screen_.row_text(row), frame_[row - 1]);
  EXPECT_EQ(status_rows(),
            (std::map<int, std::string>{{8, "    C:\\B is Empty!"},
                                        {10, "    Delete this Subdirectory [Y/N]? n"}}));
}

// With standard output redirected the messages go to the stream and not to
// the grid, so nothing moves: the question keeps row 10, column 5.
TEST_F(StatusAreaFlowTest, RedirectedMessagesMoveNothingOnTheScreen) {
  class Stream : public OutputSink {
   public:
    void write(std::string_view bytes) override { text += bytes; }
    void flush() override {}
    std::string text;
  } stream;
  screen_.set_redirected_output(&stream);
  status_ = std::make_unique<StatusArea>(screen_);
  const std::string path = path_of(200);
  ask(path, "n");
  EXPECT_EQ(question_at_.row, kQuestionPlace.row);
  EXPECT_EQ(question_at_.column, kQuestionPlace.column);
  EXPECT_EQ(status_rows(),
            (std::map<int, std::string>{{10, "    Delete this Subdirectory [Y/N]? n"}}));
  remove(path);
  std::string lines;  // the stream without its line ends
  for (char c : stream.text) {
    if (c != '\r' && c != '\n') lines += c;
  }
  EXPECT_EQ(lines, path + " is Empty!" + path + " is Empty!" + "Deleting " + path + path +
                       " has been deleted!");
  screen_.set_redirected_output(nullptr);
}

// A question asked at the terminal while standard output goes elsewhere:
// each message is printed exactly as without the grid, and the grid shows
// what a run on the terminal shows, long paths and scrolls included.
TEST_F(StatusAreaFlowTest, MessagesAlsoOnTheGridAreLaidOutAsOnTheTerminal) {
  struct Outcome {
    std::string viewport;
    Place question;
    std::string printed;
  };
  auto run = [&](const std::string& path, bool redirected, bool also_on_grid) {
    class Stream : public OutputSink {
     public:
      void write(std::string_view bytes) override { text += bytes; }
      void flush() override {}
      std::string text;
    } stream;
    screen_.clear_screen();
    for (int row = 1; row < kFindingPlace.row; ++row) {
      screen_.set_cursor(row, 1);
      for (char ch : frame_[row - 1]) screen_.put_byte(static_cast<uint8_t>(ch));
    }
    screen_.set_redirected_output(redirected ? &stream : nullptr);
    status_ = std::make_unique<StatusArea>(screen_, also_on_grid);
    ask(path, "y");
    const Place question = question_at_;
    ask("C:\\B", "n");
    Outcome outcome{viewport(), question, stream.text};
    screen_.set_redirected_output(nullptr);
    return outcome;
  };
  for (size_t length : {20, 40, 70, 71, 150, 400, 2000}) {
    SCOPED_TRACE(length);
    const std::string path = path_of(length);
    const Outcome on_terminal = run(path, false, false);
    const Outcome printed_only = run(path, true, false);
    const Outcome both = run(path, true, true);
    EXPECT_EQ(both.viewport, on_terminal.viewport);
    EXPECT_EQ(both.question.row, on_terminal.question.row);
    EXPECT_EQ(both.question.column, on_terminal.question.column);
    EXPECT_EQ(both.printed, printed_only.printed);
    std::string lines;  // what was printed without its line ends
    for (char c : both.printed) {
      if (c != '\r' && c != '\n') lines += c;
    }
    EXPECT_EQ(lines, path + " is Empty!" + path + " has been deleted!  Press any key to continue" +
                         "C:\\B is Empty!");
  }
}

}  // namespace
}  // namespace voidscan
