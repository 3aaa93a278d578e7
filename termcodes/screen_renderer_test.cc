#include "termcodes/screen_renderer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/screen.h"
#include "dos/cp437.h"

namespace voidscan {
namespace {

// A small VT terminal: just the sequences a renderer may send. Anything else
// (a stray control byte, a C1 character, an unknown sequence) fails the
// test, so the checks below also prove the output is clean.
class VtScreen {
 public:
  VtScreen(int rows, int columns)
      : rows_(rows), columns_(columns), cells_(rows, std::vector<std::string>(columns, " ")) {}

  void feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      const unsigned char b = bytes[i];
      if (b == 0x1B) {
        i = sequence(bytes, i);
        continue;
      }
      const size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      ASSERT_LE(i + length, bytes.size());
      const std::string glyph = bytes.substr(i, length);
      const uint32_t cp = code_point(glyph);
      ASSERT_TRUE(cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0))
          << "control character U+" << std::hex << cp << " at byte " << std::dec << i;
      put(glyph);
      i += length;
    }
  }

  std::string row(int r) const {
    std::string text;
    for (const auto& g : cells_[r - 1]) text += g;
    return text;
  }
  int cursor_row = 1;
  int cursor_column = 1;
  bool cursor_visible = true;
  int cursor_style = 0;
  int clears = 0;

 private:
  static uint32_t code_point(const std::string& g) {
    const auto u = [&](size_t k) {
      return static_cast<uint32_t>(static_cast<unsigned char>(g[k]));
    };
    if (g.size() == 1) return u(0);
    if (g.size() == 2) return ((u(0) & 0x1F) << 6) | (u(1) & 0x3F);
    if (g.size() == 3) return ((u(0) & 0x0F) << 12) | ((u(1) & 0x3F) << 6) | (u(2) & 0x3F);
    return ((u(0) & 0x07) << 18) | ((u(1) & 0x3F) << 12) | ((u(2) & 0x3F) << 6) | (u(3) & 0x3F);
  }

  // The widths of the cases below: CJK ideographs two columns, combining
  // accents none (they join the cell before).
  void put(const std::string& glyph) {
    const uint32_t cp = code_point(glyph);
    if (cp >= 0x300 && cp <= 0x36F) {
      ASSERT_GT(cursor_column, 1);
      cells_[cursor_row - 1][cursor_column - 2] += glyph;
      return;
    }
    if (cp >= 0x4E00 && cp <= 0x9FFF) {
      ASSERT_FALSE(wrap_pending_);
      ASSERT_LT(cursor_column, columns_) << "a wide character past the last column";
      cells_[cursor_row - 1][cursor_column - 1] = glyph;
      cells_[cursor_row - 1][cursor_column] = "";
      cursor_column += 2;
      if (cursor_column > columns_) {
        cursor_column = columns_;
        wrap_pending_ = true;
      }
      return;
    }
    if (wrap_pending_) {
      wrap_pending_ = false;
      cursor_column = 1;
      if (cursor_row < rows_) ++cursor_row;
    }
    cells_[cursor_row - 1][cursor_column - 1] = glyph;
    if (cursor_column == columns_) {
      wrap_pending_ = true;
    } else {
      ++cursor_column;
    }
  }

  size_t sequence(const std::string& bytes, size_t i) {
    EXPECT_LT(i + 1, bytes.size());
    EXPECT_EQ(bytes[i + 1], '[') << "only CSI sequences are expected";
    size_t j = i + 2;
    std::string params;
    while (j < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[j])) ||
                                bytes[j] == ';' || bytes[j] == '?' || bytes[j] == ' ')) {
      params += bytes[j++];
    }
    EXPECT_LT(j, bytes.size());
    const char final = bytes[j];
    if (final == 'H') {
      int r = 1, c = 1;
      if (!params.empty()) std::sscanf(params.c_str(), "%d;%d", &r, &c);
      EXPECT_TRUE(r >= 1 && r <= rows_ && c >= 1 && c <= columns_) << r << ";" << c;
      cursor_row = r;
      cursor_column = c;
      wrap_pending_ = false;
    } else if (final == 'J') {
      EXPECT_EQ(params, "2");
      for (auto& row : cells_) row.assign(columns_, " ");
      ++clears;
    } else if (final == 'm') {
      EXPECT_EQ(params, "0") << "only the normal attribute is on the screen here";
    } else if (final == 'l' || final == 'h') {
      EXPECT_EQ(params, "?25");
      cursor_visible = final == 'h';
    } else if (final == 'q') {
      cursor_style = std::atoi(params.c_str());
    } else {
      ADD_FAILURE() << "unexpected sequence ESC [" << params << final;
    }
    return j + 1;
  }

  int rows_;
  int columns_;
  std::vector<std::vector<std::string>> cells_;
  bool wrap_pending_ = false;
};

std::string shown_row(const Console& screen, int row, int columns = Console::kWidth) {
  std::string text;
  for (int c = 1; c <= columns; ++c) text += cp437_utf8(screen.cell(row, c).ch);
  return text;
}

void expect_picture(const VtScreen& vt, const Console& screen) {
  for (int r = 1; r <= Console::kHeight; ++r) {
    EXPECT_EQ(vt.row(r), shown_row(screen, r)) << "row " << r;
  }
}

TEST(ScreenRenderer, FramesKeepTerminalEqualToGridWithChangedCellsOnly) {
  Console screen;
  ScreenRenderer renderer(ScreenRenderer::Charset::Utf8);
  VtScreen vt(25, 80);
  vt.feed("\x1b[1;1HXYZ");  // whatever the terminal held before

  screen.clear_screen();
  screen.print_line("         VOIDSCAN");
  screen.print_line(std::string(9, ' ') + std::string(56, '\xC4'));
  vt.feed(renderer.frame(screen));
  EXPECT_EQ(vt.clears, 1);
  expect_picture(vt, screen);
  EXPECT_NE(vt.row(2).find("\u2500\u2500"), std::string::npos);
  EXPECT_EQ(renderer.frame(screen), "") << "nothing changed";

  // One cell: a small frame, no clear.
  screen.move_cursor(12, 40);
  screen.put_byte('Q');
  const std::string small = renderer.frame(screen);
  EXPECT_LT(small.size(), 40u);
  vt.feed(small);
  EXPECT_EQ(vt.clears, 1);
  expect_picture(vt, screen);

  // Scrolling, clearing and the help screen's many lines.
  screen.set_cursor(5, 1);
  screen.clear_to_end_of_row();
  for (int i = 0; i < 30; ++i) screen.print_line("line " + std::to_string(i) + std::string(i, '*'));
  vt.feed(renderer.frame(screen));
  expect_picture(vt, screen);
  screen.clear_screen();
  screen.print_line("after clear");
  vt.feed(renderer.frame(screen));
  expect_picture(vt, screen);
  EXPECT_EQ(vt.clears, 1);
}

TEST(ScreenRenderer, EveryByteIsDrawnAsItsGlyphNeverAsControl) {
  Console screen;
  screen.clear_screen();
  // All 256 bytes, ESC (1Bh) and CSI (9Bh) among them.
  for (int b = 0; b < 256; ++b) screen.put_byte(static_cast<uint8_t>(b));
  for (auto charset : {ScreenRenderer::Charset::Utf8, ScreenRenderer::Charset::Ascii}) {
    ScreenRenderer renderer(charset);
    const std::string frame = renderer.frame(screen);
    VtScreen vt(25, 80);
    vt.feed(frame);
    if (charset == ScreenRenderer::Charset::Utf8) {
      expect_picture(vt, screen);
      EXPECT_EQ(vt.row(1).substr(0, 4), " \u263A");            // 00h blank, 01h face
      EXPECT_NE(vt.row(1).find("\u2190"), std::string::npos);  // 1Bh arrow
      EXPECT_NE(vt.row(2).find("\u00A2"), std::string::npos);  // 9Bh cent
    } else {
      for (unsigned char b : frame) EXPECT_LT(b, 0x80);
      EXPECT_EQ(vt.row(3).substr(36, 1), "-");  // C4h: row 3, column 37
    }
  }
}

// The renderer's own widths for the cases below, as VtScreen counts them.
int vt_columns(char32_t c) {
  if (c >= 0x80 && c < 0xA0) return -1;
  if (c >= 0x4E00 && c <= 0x9FFF) return 2;
  if (c >= 0x300 && c <= 0x36F) return 0;
  return 1;
}

void put_text(Console& screen, int row, int column, const std::string& bytes) {
  screen.move_cursor(row, column);
  for (char c : bytes) screen.put_byte(static_cast<uint8_t>(c));
}

// Glyphs of code page 437 for `bytes`, as a row shows bytes that are not
// UTF-8 characters.
std::string glyphs(const std::string& bytes) {
  std::string text;
  for (char c : bytes) text += cp437_utf8(static_cast<uint8_t>(c));
  return text;
}

TEST(ScreenRenderer, Utf8RunsOfTheGridAreDrawnAsCharactersInTheirCells) {
  const std::string wide = "C:\\\xE5\x86\x99\xE7\x9C\x9F";  // C:\写真, 9 cells
  Console screen;
  ScreenRenderer renderer(ScreenRenderer::Charset::Utf8, vt_columns);
  VtScreen vt(25, 80);
  screen.clear_screen();
  put_text(screen, 8, 5, wide + " is Empty!");
  // Box-drawing bytes of the program's own stay glyphs.
  put_text(screen, 3, 10, std::string(56, '\xC4'));
  // A name at the right edge: nothing is drawn past column 80.
  put_text(screen, 9, 72, "x\xE5\x86\x99\xE7\x9C\x9Fy");
  // A character cut by the row end is drawn whole where its two columns
  // fit: at columns 79-80, and row 12 starts with a blank.
  put_text(screen, 11, 79, "\xE5\x86\x99");
  screen.move_cursor(10, 37);
  vt.feed(renderer.frame(screen));
  // Each character takes its columns, and the row after the run keeps the
  // grid's columns: " is Empty!" starts at column 14 as the grid has it.
  EXPECT_EQ(vt.row(8), "    C:\\\u5199\u771F  " + std::string(" is Empty!") + std::string(57, ' '));
  EXPECT_EQ(vt.row(3),
            std::string(9, ' ') + glyphs(std::string(56, '\xC4')) + std::string(15, ' '));
  EXPECT_EQ(vt.row(9), std::string(71, ' ') + "x\u5199\u771Fy   ");
  EXPECT_EQ(vt.row(11), std::string(78, ' ') + "\u5199");
  EXPECT_EQ(vt.row(12), std::string(80, ' '));
  EXPECT_EQ(vt.cursor_row, 10);
  EXPECT_EQ(vt.cursor_column, 37);

  // One byte of a character changed: the run is redrawn as what it is now,
  // the bytes that are no character any more as glyphs.
  put_text(screen, 8, 13, "X");
  vt.feed(renderer.frame(screen));
  EXPECT_EQ(vt.row(8),
            "    C:\\\u5199 " + glyphs("\xE7\x9C") + "X is Empty!" + std::string(57, ' '));
  // And back.
  put_text(screen, 8, 13, "\x9F");
  vt.feed(renderer.frame(screen));
  EXPECT_EQ(vt.row(8), "    C:\\\u5199\u771F   is Empty!" + std::string(57, ' '));

  // The cursor on a cell of a character stands at that character; after the
  // run it stands where the grid has it.
  for (const auto& [column, shown] : {std::pair{10, 8}, {11, 10}, {13, 10}, {14, 14}}) {
    screen.move_cursor(8, column);
    vt.feed(renderer.frame(screen));
    EXPECT_EQ(vt.cursor_column, shown) << column;
  }

  // In ASCII every byte is its stand-in, as before.
  ScreenRenderer ascii(ScreenRenderer::Charset::Ascii, vt_columns);
  const std::string frame = ascii.frame(screen);
  for (unsigned char b : frame) EXPECT_LT(b, 0x80);
}

// A path too long for its row goes on at the start of the next, so the row
// end may cut a character in two. It is drawn whole on the row where its
// columns fit, the upper one first; its cells on the other row are blanks.
// A change of either row's bytes redraws both as they are then.
TEST(ScreenRenderer, ACharacterCutByTheRowEndIsDrawnWholeOnOneRow) {
  Console screen;
  ScreenRenderer renderer(ScreenRenderer::Charset::Utf8, vt_columns);
  VtScreen vt(25, 80);
  screen.clear_screen();
  const std::string a79(79, 'a');
  // One column in two bytes: at column 80 of row 9.
  put_text(screen, 9, 1, a79 + "\xD0\x96\xD1\x83 x");
  // Two columns in three bytes, one of them on row 13: too narrow there,
  // so drawn at columns 1-2 of row 14.
  put_text(screen, 13, 1, a79 + "\xE5\x86\x99\xE7\x9C\x9F x");
  // Four bytes in one column, two on each row: drawn on row 17.
  put_text(screen, 17, 1, std::string(78, 'a') + "\xF0\x9F\x98\x80 x");
  // A lead byte that nothing continues: a glyph.
  put_text(screen, 20, 80, "\xD0x");
  screen.move_cursor(9, 80);
  vt.feed(renderer.frame(screen));
  EXPECT_EQ(vt.row(9), a79 + "\u0416");
  EXPECT_EQ(vt.row(10), " \u0443  x" + std::string(75, ' '));
  EXPECT_EQ(vt.row(13), a79 + " ");
  EXPECT_EQ(vt.row(14), "\u5199\u771F  x" + std::string(73, ' '));
  EXPECT_EQ(vt.row(17), std::string(78, 'a') + "\U0001F600 ");
  EXPECT_EQ(vt.row(18), "   x" + std::string(76, ' '));
  EXPECT_EQ(vt.row(20), std::string(79, ' ') + glyphs("\xD0"));
  EXPECT_EQ(vt.row(21), "x" + std::string(79, ' '));
  // The cursor on the lead byte stands at the character.
  EXPECT_EQ(vt.cursor_row, 9);
  EXPECT_EQ(vt.cursor_column, 80);

  // The row below changed under the character drawn above, and the row
  // above under the one drawn below: the bytes left are glyphs.
  put_text(screen, 10, 1, "y");
  put_text(screen, 13, 80, "z");
  vt.feed(renderer.frame(screen));
  EXPECT_EQ(vt.row(9), a79 + glyphs("\xD0"));
  EXPECT_EQ(vt.row(10), "y\u0443  x" + std::string(75, ' '));
  EXPECT_EQ(vt.row(13), a79 + "z");
  EXPECT_EQ(vt.row(14), glyphs("\x86\x99") + "\u771F  x" + std::string(73, ' '));
  // And back.
  put_text(screen, 10, 1, "\x96");
  put_text(screen, 13, 80, "\xE5");
  vt.feed(renderer.frame(screen));
  EXPECT_EQ(vt.row(9), a79 + "\u0416");
  EXPECT_EQ(vt.row(10), " \u0443  x" + std::string(75, ' '));
  EXPECT_EQ(vt.row(13), a79 + " ");
  EXPECT_EQ(vt.row(14), "\u5199\u771F  x" + std::string(73, ' '));

  // A terminal narrower than the grid cuts every row: nothing is joined.
  ScreenRenderer narrow(ScreenRenderer::Charset::Utf8, vt_columns);
  narrow.resize(25, 79);
  VtScreen small(25, 79);
  small.feed(narrow.frame(screen));
  EXPECT_EQ(small.row(10), glyphs("\x96") + "\u0443  x" + std::string(74, ' '));
}

TEST(ScreenRenderer, AsciiStandInsArePrintable) {
  for (int b = 0; b < 256; ++b) {
    const char c = cp437_ascii(static_cast<uint8_t>(b));
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << b;
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(c, b);
    }
    EXPECT_FALSE(cp437_utf8(static_cast<uint8_t>(b)).empty()) << b;
  }
  EXPECT_EQ(cp437_ascii(0xC4), '-');
  EXPECT_EQ(cp437_utf8(0xC4), "\u2500");
}

TEST(ScreenRenderer, CursorStandsAtConsoleCursorWithItsShape) {
  struct Case {
    CursorShape shape;
    bool visible;
    int style;  // the DECSCUSR number last sent; 0 when none
  };
  const Case cases[] = {
      {CursorShape::Hidden, false, 0},
      {CursorShape::Underline, true, 4},
      {CursorShape::Block, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.shape));
    Console screen;
    ScreenRenderer renderer(ScreenRenderer::Charset::Utf8);
    VtScreen vt(25, 80);
    screen.clear_screen();
    screen.set_cursor(3, 1);
    for (int i = 0; i < 80; ++i) screen.put_byte('-');
    ASSERT_EQ(screen.column(), 81);  // pending wrap
    screen.set_cursor_shape(c.shape);
    vt.feed(renderer.frame(screen));
    EXPECT_EQ(vt.cursor_row, 3);
    EXPECT_EQ(vt.cursor_column, 80);
    EXPECT_EQ(vt.cursor_visible, c.visible);
    EXPECT_EQ(vt.cursor_style, c.style);

    // A cursor move alone is a frame too.
    screen.move_cursor(10, 7);
    vt.feed(renderer.frame(screen));
    EXPECT_EQ(vt.cursor_row, 10);
    EXPECT_EQ(vt.cursor_column, 7);
    EXPECT_EQ(vt.cursor_visible, c.visible);
  }
}

TEST(ScreenRenderer, SmallTerminalGetsThePartThatFitsAndResizeRedraws) {
  Console screen;
  screen.clear_screen();
  for (int i = 1; i <= 24; ++i) screen.print_line(std::string(80, static_cast<char>('a' + i)));
  ScreenRenderer renderer(ScreenRenderer::Charset::Utf8);
  renderer.resize(10, 40);
  VtScreen small(10, 40);
  small.feed(renderer.frame(screen));  // the fake terminal rejects moves outside it
  for (int r = 1; r <= 10; ++r) EXPECT_EQ(small.row(r), shown_row(screen, r, 40));
  EXPECT_EQ(small.cursor_row, 10);  // Console cursor on row 24

  renderer.resize(25, 80);
  VtScreen large(25, 80);
  large.feed(renderer.frame(screen));
  EXPECT_EQ(large.clears, 1);
  expect_picture(large, screen);
}

TEST(ScreenRenderer, RepaintRewritesEveryCellWithoutClearing) {
  Console screen;
  screen.clear_screen();
  screen.print_line("kept");
  ScreenRenderer renderer(ScreenRenderer::Charset::Utf8);
  VtScreen vt(25, 80);
  vt.feed(renderer.frame(screen));
  vt.feed("\x1b[1;1Hother program's output");
  renderer.repaint();
  vt.feed(renderer.frame(screen));
  EXPECT_EQ(vt.clears, 1);
  expect_picture(vt, screen);
}

TEST(ScreenRenderer, RestoreSequenceShowsDefaultCursorAtPlace) {
  VtScreen vt(25, 80);
  vt.feed("\x1b[?25l\x1b[4 q");
  vt.feed(ScreenRenderer::restore_sequence(24, 1));
  EXPECT_TRUE(vt.cursor_visible);
  EXPECT_EQ(vt.cursor_style, 0);
  EXPECT_EQ(vt.cursor_row, 24);
  EXPECT_EQ(vt.cursor_column, 1);
}

}  // namespace
}  // namespace voidscan
