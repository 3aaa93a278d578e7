/*
 * Checks utf8_pieces on rows built from byte strings, with character widths fixed by test_columns
 * so that the expected columns are the same on every machine. Single rows go through a table of
 * valid, invalid and mixed byte runs, comparing each piece's cell range and padded text. Pairs of
 * rows are then split both ways, each with the other as its neighbour, to see where a character
 * cut by the row end lands. The remaining cases cover the cursor columns in shown_at and runs
 * broken by a change of attribute.
 */
#include "termcodes/utf8_pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace voidscan {
namespace {

// A fixed table, so that the cases do not hang on the C library's: CJK
// ideographs two columns, combining accents none, C1 controls never drawn.
int test_columns(char32_t c) {
  // A negative width ends the run in utf8_pieces, so C2h 9Bh, though valid UTF-8, yields no piece.
  if (c >= 0x80 && c < 0xA0) return -1;
  if (c >= 0x4E00 && c <= 0x9FFF) return 2;
  if (c >= 0x300 && c <= 0x36F) return 0;
  return 1;
}

// One cell per byte, all with the same attribute, so only the bytes decide where a run ends unless
// a test changes attr afterwards.
std::vector<ScreenGrid::Cell> cells_of(const std::string& bytes) {
  std::vector<ScreenGrid::Cell> cells;
  for (char c : bytes) cells.push_back({static_cast<uint8_t>(c), ScreenGrid::kNormal});
  return cells;
}

TEST(Utf8Pieces, ValidRunsAreCharactersFilledToTheirCellsAndAllElseStaysBytes) {
  struct Piece {
    int first, last;
    std::string text;
    bool operator==(const Piece&) const = default;
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Piece> pieces;
  };
  // Cells count from 1 and blanks make up bytes minus columns. In "Cyrillic" the 8 bytes of cells
  // 4 to 11 draw 4 columns, so 4 blanks follow; the backslash in cell 12 ends that run and the
  // next covers 13 to 16. Some literals are split because a hex escape would otherwise take in the
  // hex digits after it, such as the C of CODE.
  const Case cases[] = {
      {"Ascii", "C:\\GAMES\\SAVE is Empty!", {}},
      {"Cyrillic",
       "C:\\\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE\\\xD0\x9E\xD1\x82 x",
       {{4, 11, "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE    "}, {13, 16, "\xD0\x9E\xD1\x82  "}}},
      {"Wide", "C:\\\xE5\x86\x99\xE7\x9C\x9F is", {{4, 9, "\xE5\x86\x99\xE7\x9C\x9F  "}}},
      {"LettersBetweenCharactersJoinTheRun",
       "\\\xC3\x9CN\xC3\x8F"
       "CODE ALBUM",
       {{2, 10,
         "\xC3\x9CN\xC3\x8F"
         "CODE  "}}},
      {"CombiningAccentJoinsTheLetterBefore", "e\xCC\x81!", {{1, 4, "e\xCC\x81!  "}}},
      {"CombiningAccentAfterABlankIsBytes", " \xCC\x81", {}},
      {"RuleOfTheBanner", std::string(8, '\xC4'), {}},
      {"LeadByteAlone", "x\xC3 y\xC3", {}},
      {"ContinuationAlone", "\xA9\xA9", {}},
      {"Overlong", "\xC0\x80\xE0\x80\x80\xC1\xBF", {}},
      {"Surrogate", "\xED\xA0\x80", {}},
      {"PastTheLastCodePoint", "\xF4\x90\x80\x80\xF5\x80\x80\x80", {}},
      {"C1ControlInUtf8",
       "\xC2\x9B"
       "2J",
       {}},
      {"InvalidByteEndsTheRun", "\xC3\xA9\xFF\xC3\xA9", {{1, 2, "\xC3\xA9 "}, {4, 5, "\xC3\xA9 "}}},
      {"CharacterCutAtTheRowEnd", "ab\xE5\x86", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ScreenGrid::Cell> cells = cells_of(c.bytes);
    std::vector<Piece> got;
    // No neighbouring rows are given, so a character cut at the row end has nothing to complete it
    // and stays bytes.
    for (const Utf8Piece& p :
         utf8_pieces(cells.data(), static_cast<int>(cells.size()), test_columns)) {
      got.push_back({p.first, p.last, p.text});
      // A piece is exactly as wide as its cells.
      EXPECT_EQ(p.shown_at.size(), static_cast<size_t>(p.last - p.first + 1));
    }
    EXPECT_EQ(got, c.pieces);
  }
}

TEST(Utf8Pieces, ACursorCellStandsAtItsCharacter) {
  const std::vector<ScreenGrid::Cell> cells = cells_of("\xE5\x86\x99\xE7\x9C\x9Fx");
  const std::vector<Utf8Piece> pieces = utf8_pieces(cells.data(), 7, test_columns);
  // Must stop the test on failure, since pieces[0] is read next.
  ASSERT_EQ(pieces.size(), 1u);
  // Two wide characters of three bytes each start at columns 0 and 2, so x stands at 4; the two
  // padding blanks after it have no entries.
  EXPECT_EQ(pieces[0].shown_at, (std::vector<int>{0, 0, 0, 2, 2, 2, 4}));
}

// A character that the row end cuts in two is drawn on the row where its
// columns fit in its cells, the upper one first; its other cells are blanks.
TEST(Utf8Pieces, ACharacterCutByTheRowEndIsDrawnOnOneRow) {
  struct Case {
    const char* name;
    std::string upper, lower;  // two rows of four cells
    std::vector<std::pair<int, int>> upper_pieces, lower_pieces;
    std::string upper_text, lower_text;  // of the last upper, first lower piece
  };
  // The upper row wins only if the columns fit its share of the bytes: a wide character with one
  // byte above needs 2 columns in 1 cell, so it moves to cells 1 and 2 below, while with two bytes
  // above it stays there.
  const Case cases[] = {
      {"CompleteAboveIsNoCut", "  \xC3\xA9", "\xA9 de", {{3, 4}}, {}, "\xC3\xA9 ", ""},
      {"OneColumnDrawnAbove", "   \xC3", "\xA9 de", {{4, 4}}, {{1, 1}}, "\xC3\xA9", " "},
      {"WideTooNarrowAboveDrawnBelow",
       "   \xE5",
       "\x86\x99 e",
       {{4, 4}},
       {{1, 2}},
       " ",
       "\xE5\x86\x99"},
      {"WideFitsAbove", "  \xE5\x86", "\x99 de", {{3, 4}}, {{1, 1}}, "\xE5\x86\x99", " "},
      {"DrawnBelowItBeginsTheRun",
       "   \xE5",
       "\x86\x99\xC3\xA9",
       {{4, 4}},
       {{1, 4}},
       " ",
       "\xE5\x86\x99\xC3\xA9 "},
      {"NotContinuedStaysBytes", "   \xE5", "xyz!", {}, {}, "", ""},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ScreenGrid::Cell> upper = cells_of(c.upper);
    const std::vector<ScreenGrid::Cell> lower = cells_of(c.lower);
    // The two calls share no state, yet must agree on the row that draws the cut character;
    // otherwise it would appear twice or not at all.
    const std::vector<Utf8Piece> above =
        utf8_pieces(upper.data(), 4, test_columns, nullptr, lower.data());
    const std::vector<Utf8Piece> below =
        utf8_pieces(lower.data(), 4, test_columns, upper.data(), nullptr);
    std::vector<std::pair<int, int>> got_above, got_below;
    for (const Utf8Piece& p : above) got_above.push_back({p.first, p.last});
    for (const Utf8Piece& p : below) got_below.push_back({p.first, p.last});
    EXPECT_EQ(got_above, c.upper_pieces);
    EXPECT_EQ(got_below, c.lower_pieces);
    // The range checks above don't stop the test, so back() and front() need their own guard
    // against an empty result.
    if (!above.empty()) {
      EXPECT_EQ(above.back().text, c.upper_text);
    }
    if (!below.empty()) {
      EXPECT_EQ(below.front().text, c.lower_text);
    }
  }
}

TEST(Utf8Pieces, AnAttributeChangeEndsTheRun) {
  std::vector<ScreenGrid::Cell> cells = cells_of("\xC3\xA9\xC3\xA9");
  // Each continuation byte now differs in attribute from its lead byte, so neither pair counts as
  // a character, although the bytes alone would form one run.
  cells[1].attr = 0x70;
  cells[3].attr = 0x70;
  const std::vector<Utf8Piece> pieces = utf8_pieces(cells.data(), 4, test_columns);
  EXPECT_TRUE(pieces.empty());
}

}  // namespace
}  // namespace voidscan
