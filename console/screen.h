// The Console's text screen: an 80x25 grid of (byte, attribute) cells with a
// cursor of its own. The grid is the truth; a Display draws a picture of it.
#pragma once

#include <array>
#include <cstdint>
#include "system/call_site.h"
#include <string>
#include <string_view>

namespace voidscan {

class Console;

enum class CursorShape { Hidden, Underline, Block };

// Something that shows the grid: the terminal renderer, or nothing.
class Display {
 public:
  virtual ~Display() = default;
  // The grid changed; draw if the last picture is old enough.
  virtual void changed(const Console& console) = 0;
  // Draw now (before a key wait, an external command, the end).
  virtual void flush(const Console& console) = 0;
  virtual void bell() = 0;
};

// Where print_line text and plain output go when standard output is not the
// terminal.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void write(std::string_view bytes) = 0;
  virtual void flush() = 0;
};

class Console {
 public:
  static constexpr int kWidth = 80;
  static constexpr int kHeight = 25;
  static constexpr uint8_t kNormal = 0x07;
  struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = kNormal;
  };

  Console();

  // The four screen operations.
  void clear_screen();
  // Out of range (row outside 1..25, column outside 1..80): error 5.
  void set_cursor(int row, int column,
                  CallSite where = CallSite::current());
  void print_line(std::string_view text);
  void clear_to_end_of_row();

  // Writing without the fit rule, for the line editor's echo: a byte at the
  // cursor with deferred wrap, and a line end.
  void put_byte(uint8_t byte);
  void line_end();
  // Cursor placement for the line editor's redraw; in range by construction.
  void move_cursor(int row, int column);

  // Plain output as the system's console output gives it (fatal report, key
  // wait text, "*Break*"): to the redirected standard output, else onto the
  // screen as a teletype (CR, LF, wrap, scroll).
  void write_plain(std::string_view bytes);

  int row() const { return row_; }
  int column() const { return column_; }  // 81 is the pending wrap state
  Cell cell(int row, int column) const { return cells_[row - 1][column - 1]; }
  // The 80 character bytes of a row.
  std::string row_text(int row) const;

  void set_cursor_shape(CursorShape shape);
  CursorShape cursor_shape() const { return shape_; }
  void bell();

  // Draw the picture now, if there is a display.
  void flush();
  // Draw a change that the display held back, if its refresh limit allows
  // by now; for long work that changes nothing on screen.
  void refresh() {
    if (display_ != nullptr) display_->changed(*this);
  }

  void set_display(Display* display) { display_ = display; }
  // nullptr: standard output is the terminal.
  void set_redirected_output(OutputSink* sink) { redirected_ = sink; stream_column_ = 1; }
  OutputSink* redirected_output() const { return redirected_; }

  // Counts every change of cells or cursor, for the renderer.
  uint64_t version() const { return version_; }

 private:
  void write_cell(uint8_t byte);
  void scroll_viewport();
  void changed();
  void print_to_stream(std::string_view text);

  std::array<std::array<Cell, kWidth>, kHeight> cells_{};
  int row_ = 1;
  int column_ = 1;
  CursorShape shape_ = CursorShape::Hidden;
  Display* display_ = nullptr;
  OutputSink* redirected_ = nullptr;
  int stream_column_ = 1;
  uint64_t version_ = 0;
};

// The program's one Console.
Console& console();

}  // namespace voidscan
