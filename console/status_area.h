// The status area below the banner: every message of a survey run has its
// own row and column, prepared (the rest of the row blanked) before it is
// written.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace voidscan {

class Console;

struct Place {
  int row;
  int column;
};

inline constexpr Place kHeadingPlace{5, 1};
inline constexpr Place kFindingPlace{8, 5};
inline constexpr Place kQuestionPlace{10, 5};
inline constexpr Place kResultPlace{12, 5};

// set_cursor of `screen` to the place, then clear_to_end_of_row.
void prepare_place(Console& screen, Place place);

// prepare_place, then print_line of the message.
void show_at(Console& screen, Place place, std::string_view message);

// The heading of a pass at kHeadingPlace, drawn on the terminal at once, so
// that the user sees which pass is running however long it takes.
void show_heading(Console& screen, std::string_view heading);

// The messages of the empty directories of one pass, each at its place,
// with two guarantees on top of the places:
// - No message covers text of its own directory. A message whose place lies
//   on or above a row that its directory's earlier text reached (a finding
//   that wrapped past row 9, a "Deleting" line that wrapped past row 11)
//   goes on the first row below that text instead, at its column when it
//   fits there, else from column 1, and every row under it is blanked first.
//   The Interactive result takes the row of the question it answers.
// - Nothing an earlier directory left stands under a later one. The rows a
//   message reached beyond its own place's row are blanked before it is
//   written on them and again when the next finding is shown; after a
//   directory whose question had to move, every row below the finding's is;
//   after the viewport scrolled, the rows above the status area are drawn
//   again as they stood and the whole status area is blanked.
// Messages that fit their places keep them exactly, and what stands whole on
// a place's own row, and the rows of a refused answer under a question at its
// place, stay until written over. On standard output that is not the
// terminal the messages do not reach the grid, and every place stays, unless
// the area is made to show them on the grid as well: then they are printed
// to standard output as always and also laid out on the grid as they are
// with standard output on the terminal.
class StatusArea {
 public:
  // Takes the rows above the status area as they stand (banner, heading).
  // `also_on_grid`: the messages reach the grid even while standard output
  // goes elsewhere, for a picture drawn all the same (a question asked at
  // the terminal must show the directory it is about).
  explicit StatusArea(Console& screen, bool also_on_grid = false);
  StatusArea(const StatusArea&) = delete;
  StatusArea& operator=(const StatusArea&) = delete;

  // A new directory: clears what the earlier ones left, then its finding.
  void show_finding(std::string_view finding);
  // The question's place prepared, for input_line to write the prompt at the
  // cursor; the same row each time the question is asked again.
  void prepare_question();
  // The Interactive result, in the place of the question it answers.
  void show_answer_result(std::string_view message);
  // A Delete-mode message at its place ("Deleting " at kQuestionPlace, the
  // outcome or the protected notice at kResultPlace).
  void show(Place place, std::string_view message);

 private:
  static constexpr int kFrameRows = kFindingPlace.row - 1;

  bool on_grid() const;
  void blank_row(int row);
  void blank_rows(int first, int last);
  void clear_earlier_directories();
  // Writes `message` at (row, column) as print_line does, with the rows it
  // continues on blanked first; `at_place` when (row, column) is the
  // message's own place.
  void write(int row, int column, std::string_view message, bool at_place);
  // Where a message displaced below its directory's text starts.
  int displaced_column(Place place, std::string_view message) const;

  Console& screen_;
  const bool also_on_grid_;
  std::array<std::string, kFrameRows> frame_;
  uint64_t frame_scrolls_;   // the viewport's scroll count when frame_ stood
  uint32_t stale_rows_ = 0;  // bit r: row r is blanked at the next finding
  bool clear_all_ = false;   // every row below the finding's at the next one
  int floor_ = 0;            // the first row below this directory's text; 0: none
  int question_row_ = 0;     // where this directory's question is; 0: not asked
  uint64_t question_scrolls_ = 0;
  bool question_displaced_ = false;
};

}  // namespace voidscan
