// The Console's text screen: an 80x25 grid of (byte, attribute) cells with a
// cursor of its own. The grid is the truth; a Display draws a picture of it.
#pragma once

#include <string>
#include <string_view>

#include "dos/call_site.h"
#include "host/output_sink.h"
#include "termcodes/screen_grid.h"

namespace voidscan {

class Console : public ScreenGrid {
 public:
  Console();

  // The four screen operations.
  void clear_screen();
  // Out of range (row outside 1..25, column outside 1..80): error 5.
  void set_cursor(int row, int column, CallSite where = CallSite::current());
  void print_line(std::string_view text);
  void clear_to_end_of_row();
  // print_line as it writes onto the grid, whatever standard output is: for
  // a text that must be on the picture although it was printed elsewhere.
  void print_line_on_grid(std::string_view text);

  // Writing without the fit rule, for the line editor's echo: a byte at the
  // cursor with deferred wrap, and a line end.
  void put_byte(uint8_t byte);
  void line_end();
  // Cursor placement for the line editor's redraw; in range by construction.
  void move_cursor(int row, int column);

  // Plain output as the system's console output gives it (fatal report, key
  // wait text, "*Break*"): to the redirected standard output, else onto the
  // screen as a teletype (CR, LF, wrap) that uses all 25 rows and scrolls
  // the whole screen from row 25, unlike the line end of print_line.
  void write_plain(std::string_view bytes);

  // The 80 character bytes of a row.
  std::string row_text(int row) const;
  // How often the text viewport has scrolled since the Console was made
  // (with the whole screen, by plain output, included).
  uint64_t scroll_count() const { return scrolls_; }

  void set_cursor_shape(CursorShape shape);
  void bell();

  // Draw the picture now, if there is a display, and hand what was printed
  // to redirected standard output.
  void flush();
  // The same before a wait on keys from the terminal: a picture held back
  // while standard output goes elsewhere is drawn from now on.
  void flush_for_key_wait();
  // Hands what was printed to redirected standard output now. A write that
  // failed there, now or since the last look, ends the run with its error.
  void deliver_output(CallSite where = CallSite::current());
  // The same without handing anything over: only a failure already met
  // ends the run.
  void check_output(CallSite where = CallSite::current());
  // Draw a change that the display held back, if its refresh limit allows
  // by now; for long work that changes nothing on screen.
  void refresh() {
    if (display_ != nullptr) display_->changed(*this);
  }

  void set_display(Display* display) { display_ = display; }
  // nullptr: standard output is the terminal.
  void set_redirected_output(OutputSink* sink) {
    redirected_ = sink;
    stream_column_ = 1;
  }
  OutputSink* redirected_output() const { return redirected_; }

 private:
  void write_cell(uint8_t byte);
  void scroll_viewport();
  void scroll_whole_screen();
  void plain_line_feed();
  void changed();
  void print_to_stream(std::string_view text);

  Display* display_ = nullptr;
  OutputSink* redirected_ = nullptr;
  int stream_column_ = 1;
  uint64_t scrolls_ = 0;
};

}  // namespace voidscan
