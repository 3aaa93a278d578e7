// How the program's text files fall into lines, for every reader of them:
// a CR ends a line (CR LF is one end; a CR right after an LF of the same
// line is text), LF and every other byte but NUL belong to the line, and
// 1Ah ends the data for good. A file the user writes by hand (the
// protection list) also ends a line at LF alone, as echo and Unix editors
// end them.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace voidscan {

inline constexpr char kCr = '\x0D';
inline constexpr char kLf = '\x0A';
inline constexpr char kNul = '\x00';
inline constexpr char kEndOfData = '\x1A';

// Which bytes end a line. Cr: CR alone (or CR LF), the framing of every
// file the program writes. CrOrLf: CR LF, CR or LF alone, for a file
// written by the user.
enum class LineEnds { Cr, CrOrLf };

// How many bytes of `bytes` come before the first `byte` (all of them when
// there is none).
inline size_t bytes_before(std::string_view bytes, char byte) {
  const void* found = std::memchr(bytes.data(), byte, bytes.size());
  return found == nullptr ? bytes.size()
                          : static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
}

// How many bytes of `bytes` come before the first CR or NUL (and LF, where
// LF ends a line); all of them when there is none. Searched for byte by
// byte, a run was most of the cost of reading a long text.
inline size_t run_length(std::string_view bytes, LineEnds ends = LineEnds::Cr) {
  size_t run = bytes_before(bytes, kCr);
  if (ends == LineEnds::CrOrLf) run = bytes_before(bytes.substr(0, run), kLf);
  return bytes_before(bytes.substr(0, run), kNul);
}

// Takes one line from `in` into `line` and consumes its end. `in` is the
// reader's view of its data, up to the end-of-data mark:
//   bool more()                      - some byte is left (loads as needed)
//   std::string_view available()     - the bytes loaded and not yet taken
//   void consume(size_t count)       - takes that many of them
// The caller has made sure some byte is left.
template <class Source>
void take_line(Source& in, std::string& line, LineEnds ends = LineEnds::Cr) {
  line.clear();
  char previous = kNul;
  while (in.more()) {
    const std::string_view bytes = in.available();
    // The bytes up to the next CR or NUL (or LF) go in as one run.
    const size_t run = run_length(bytes, ends);
    if (run > 0) {
      line.append(bytes.data(), run);
      previous = bytes[run - 1];
      in.consume(run);
      continue;
    }
    const char byte = bytes[0];
    in.consume(1);
    if (byte == kLf) return;  // only where LF ends a line: else it is in a run
    if (byte == kCr && previous != kLf) {
      if (in.more() && in.available()[0] == kLf) in.consume(1);
      return;
    }
    if (byte != kNul) line += byte;
    previous = byte;
  }
}

// The bytes of a whole text held in memory, as a source for take_line.
class TextSource {
 public:
  explicit TextSource(std::string_view text) : rest_(text.substr(0, text.find(kEndOfData))) {}
  bool more() const { return !rest_.empty(); }
  std::string_view available() const { return rest_; }
  void consume(size_t count) { rest_.remove_prefix(count); }

 private:
  std::string_view rest_;
};

// Hands `visit` the first byte of each line of a whole text held in memory,
// with CR line ends, as take_line would give the lines (kNul for an empty
// line), without taking any: a reader that wants only to know whether some
// line begins so copies nothing. True as soon as `visit` returns true.
template <class Visit>
bool any_line_starts(std::string_view text, Visit&& visit) {
  text = text.substr(0, text.find(kEndOfData));
  while (!text.empty()) {
    // NUL belongs to no line; a CR before any other byte ends the line.
    size_t first = 0;
    while (first < text.size() && text[first] == kNul) ++first;
    if (visit(first == text.size() || text[first] == kCr ? kNul : text[first])) return true;
    // The line ends at its first CR that does not follow an LF.
    size_t end = first;
    for (;;) {
      end = text.find(kCr, end);
      if (end == std::string_view::npos) return false;
      if (end == 0 || text[end - 1] != kLf) break;
      ++end;
    }
    text.remove_prefix(end + 1);
    if (!text.empty() && text[0] == kLf) text.remove_prefix(1);
  }
  return false;
}

}  // namespace voidscan
