#include "textfile/line_rule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace voidscan {
namespace {

using Lines = std::vector<std::string>;

// A source that loads its bytes `piece` at a time, as a reader of blocks does.
class PieceSource {
 public:
  PieceSource(std::string_view text, size_t piece)
      : text_(text.substr(0, text.find(kEndOfData))), piece_(piece) {}
  bool more() {
    if (pos_ == loaded_) loaded_ = std::min(text_.size(), loaded_ + piece_);
    return pos_ < loaded_;
  }
  std::string_view available() const { return text_.substr(pos_, loaded_ - pos_); }
  void consume(size_t count) { pos_ += count; }

 private:
  std::string_view text_;
  size_t piece_;
  size_t pos_ = 0;
  size_t loaded_ = 0;
};

template <class Source>
Lines all_lines(Source in, LineEnds ends = LineEnds::Cr) {
  Lines lines;
  std::string line;
  while (in.more()) {
    take_line(in, line, ends);
    lines.push_back(line);
  }
  return lines;
}

TEST(LineRuleTest, LinesDoNotDependOnWhereTheLoadedPiecesEnd) {
  const struct Case {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"AB\r\nCD\r\n", {"AB", "CD"}},
      {"AB\rCD", {"AB", "CD"}},
      {"A\n\rB\r\r\n", {"A\n\rB", ""}},  // LF CR is text; a CR then CR LF
      {std::string("A\0\0B\r\n\0", 7), {"AB", ""}},
      // A NUL between LF and CR: the CR ends the line.
      {std::string("A\n\0\rB\r", 6), {"A\n", "B"}},
      {"A\r\nB\x1AZ\r\n", {"A", "B"}},  // 1Ah ends the data
      // A NUL after the line's CR belongs to the next line, and is dropped.
      {std::string("AB\rC\0D\r", 7), {"AB", "CD"}},
      // Long runs: a NUL and a CR far into the bytes.
      {std::string(100, 'x') + std::string("\0", 1) + std::string(90, 'y') + "\r\n" +
           std::string(70, 'z'),
       {std::string(100, 'x') + std::string(90, 'y'), std::string(70, 'z')}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(all_lines(TextSource(c.bytes)), c.lines) << ::testing::PrintToString(c.bytes);
    for (size_t piece = 1; piece <= 3; ++piece) {
      EXPECT_EQ(all_lines(PieceSource(c.bytes, piece)), c.lines)
          << ::testing::PrintToString(c.bytes) << " in pieces of " << piece;
    }
  }
}

TEST(LineRuleTest, WhereLfEndsALineTooEveryUsualLineEndIsOne) {
  const struct Case {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"A\nB\n", {"A", "B"}},      // echo, printf '%s\n', an editor
      {"A\r\nB\r\n", {"A", "B"}},  // CR LF stays one end
      {"A\rB\r", {"A", "B"}},      // CR alone
      {"A\n\rB", {"A", "", "B"}},  // LF CR: two ends
      {"A\n\nB", {"A", "", "B"}},  // an empty line
      {"A\r\r\nB", {"A", "", "B"}},
      {std::string("A\0B\n\0", 6), {"AB", ""}},  // NUL is still dropped, and no end
      {"A\nB\x1A\nC\n", {"A", "B"}},             // 1Ah still ends the data
      {"A B \n", {"A B "}},                      // blanks stay
  };
  for (const Case& c : cases) {
    EXPECT_EQ(all_lines(TextSource(c.bytes), LineEnds::CrOrLf), c.lines)
        << ::testing::PrintToString(c.bytes);
    for (size_t piece = 1; piece <= 3; ++piece) {
      EXPECT_EQ(all_lines(PieceSource(c.bytes, piece), LineEnds::CrOrLf), c.lines)
          << ::testing::PrintToString(c.bytes) << " in pieces of " << piece;
    }
  }
}

// The first byte of each line (NUL for an empty one), as the lines give it
// and as any_line_starts hands it out.
std::string first_bytes(const Lines& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line.empty() ? kNul : line[0];
  return bytes;
}

TEST(LineRuleTest, TheStartsOfTheLinesAreThoseOfTheLinesTaken) {
  const std::string texts[] = {
      "",
      "AB\r\nCD\r\n",
      "AB\rCD",
      "A\n\rB\r\r\n",
      std::string("A\0\0B\r\n\0", 7),
      std::string("\0\0B\r\0\r\0", 7),  // NULs before a line's first byte, and alone
      std::string("A\n\0\rB\r", 6),
      "\n\rX\r\n\r\n Y\r.Z",  // a line of LF CR, empty lines
      "\rA\r\r\n\r",
      "A\r\nB\x1AZ\r\n",
      "\x1A<DIR>  A\r\n",
      std::string("AB\rC\0D\r", 7),
      "A\r\n\nB\r\n",  // an LF after the end's LF begins the next line
      " Volume in drive C has no label\r\n Directory of  C:\\A\\*.*\r\n\r\n"
      ".            <DIR>\r\n..           <DIR>\r\n<DIR>  B\r\n         0 File(s)\r\n",
  };
  for (const std::string& text : texts) {
    const std::string expected = first_bytes(all_lines(TextSource(text)));
    std::string seen;
    EXPECT_FALSE(any_line_starts(text, [&](char first) {
      seen += first;
      return false;
    }));
    EXPECT_EQ(seen, expected) << ::testing::PrintToString(text);
    // It stops at the first line the visit wants.
    for (size_t wanted = 0; wanted < expected.size(); ++wanted) {
      size_t visits = 0;
      EXPECT_TRUE(any_line_starts(text, [&](char) { return visits++ == wanted; }));
      EXPECT_EQ(visits, wanted + 1) << ::testing::PrintToString(text);
    }
  }
}

}  // namespace
}  // namespace voidscan
