/*
 * Checks how host file names become DOS names and how a DOS component finds its host name again.
 * next_breaking locates the characters a DOS name cannot hold; is_own_dos_name, dos_name and
 * dos_name_matches all build on it, so the tests run the same names through several of them and
 * compare the answers. UTF-8 recognition is tested separately because it decides whether a byte
 * from 80h to 9Fh is part of a character or a control. The last test covers the choice between
 * host names that answer to one component.
 */
#include "dos/dos_names.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/name_hash.h"
#include "dos/upper_case.h"
#include "dos/utf8_sequence.h"

namespace voidscan {
namespace {

// Builds the expected alias from a replacement written by hand and the hash of the raw name. It
// uses name_hash just as dos_name does, so these tests check which bytes are hashed and how the
// digits are written, not the hash values. The buffer's ten bytes hold "~", eight digits and the
// closing null.
std::string alias_of(std::string_view replaced, std::string_view raw) {
  char suffix[10];
  std::snprintf(suffix, sizeof suffix, "~%08X", static_cast<unsigned>(name_hash(raw)));
  return std::string(replaced) + suffix;
}

TEST(DosNamesTest, ControlCharactersGetAnAliasAndEveryOtherNameStaysItself) {
  // Some names are written as adjacent literals because a hexadecimal escape takes in each hex
  // digit that follows: "\x01" and "b" in one piece would be the single byte 1Bh. In the malformed
  // rows a byte above 9Fh is kept and one from 80h to 9Fh is replaced, so ED A0 80 becomes ED A0
  // and "_".
  struct Case {
    const char* label;
    std::string name;
    std::string replaced;  // "" when the name is its own DOS name
  } cases[] = {
      {"plain", "Games", ""},
      {"UTF-8 letters", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", ""},
      {"a continuation byte 9Bh inside a character (U+015B)", "\xC5\x9B", ""},
      {"the last C1 code point's neighbour U+00A0",
       "a\xC2\xA0"
       "b",
       ""},
      {"Latin-1 bytes that are no UTF-8", "latin\xE9\xFF", ""},
      {"a lead byte alone", "lead\xC3", ""},
      {"a character cut short by its C1 byte", "cut\xE2\x94", "cut\xE2_"},
      {"C0 controls, DEL and a backslash",
       "a\x01"
       "b\x7F"
       "c\\d",
       "a_b_c_d"},
      {"CSI written in UTF-8 is one character",
       "x\xC2\x9B"
       "31m",
       "x_31m"},
      {"NEL and APC written in UTF-8", "\xC2\x85\xC2\x9F", "__"},
      {"a lone CSI byte",
       "c1\x9B"
       "31m",
       "c1_31m"},
      {"a lone 80h after ASCII", "\x80", "_"},
      {"C1 bytes after a cut sequence", "\xE2\x9B", "\xE2_"},
      {"an overlong form's continuation", "\xC0\x9B", "\xC0_"},
      {"a surrogate's bytes", "\xED\xA0\x80", "\xED\xA0_"},
      {"C2 before a byte that continues nothing",
       "\xC2"
       "A",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const bool own = c.replaced.empty();
    EXPECT_EQ(is_own_dos_name(c.name), own);
    const std::string expected = own ? c.name : alias_of(c.replaced, c.name);
    EXPECT_EQ(dos_name(c.name), expected);
    std::string appended = "C:\\";
    append_dos_name(appended, c.name);
    EXPECT_EQ(appended, "C:\\" + expected);
    // The name answers to its DOS name in any letter case, and an aliased
    // name not to its raw bytes.
    EXPECT_TRUE(dos_name_matches(c.name, expected));
    // Just a to z are raised here, which leaves the bytes of UTF-8 characters alone. The alias
    // digits are already in upper case.
    std::string upper = expected;
    for (char& ch : upper) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    EXPECT_TRUE(dos_name_matches(c.name, upper));
    EXPECT_EQ(dos_name_matches(c.name, c.name), own);
    // No byte of a DOS name drives a terminal.
    size_t length = 0;
    // A DOS name must itself have nothing left to replace, so turning it into a DOS name again
    // would leave it unchanged.
    EXPECT_EQ(next_breaking(expected, 0, length), std::string::npos);
  }
}

// The rows sit on both sides of the limits for two, three and four bytes, the surrogates and the
// highest code point. A result of 0 does not always mean malformed text: plain ASCII "A" gives 0
// too, which is why next_breaking deals with bytes below 80h before it asks.
TEST(DosNamesTest, Utf8SequencesAreWellFormedOnly) {
  struct Case {
    std::string text;
    size_t length;
  } cases[] = {
      {"A", 0},
      {"\xC2\x80", 2},
      {"\xC1\xBF", 0},
      {"\xDF\xBF", 2},
      {"\xE0\x9F\xBF", 0},
      {"\xE0\xA0\x80", 3},
      {"\xED\x9F\xBF", 3},
      {"\xED\xA0\x80", 0},
      {"\xEF\xBF\xBF", 3},
      {"\xF0\x8F\xBF\xBF", 0},
      {"\xF0\x90\x80\x80", 4},
      {"\xF4\x8F\xBF\xBF", 4},
      {"\xF4\x90\x80\x80", 0},
      {"\xF5\x80\x80\x80", 0},
      {"\x9B", 0},
      {"\xE2\x82", 0},
      {"\xE2\x28\xA1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(utf8_sequence_length(c.text, 0), c.length);
  }
}

TEST(DosNamesTest, EveryTwoByteNameHasADosNameThatHoldsNoControlAndAnswersForIt) {
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      // The braces make a string of exactly these two bytes, a null byte included. Parentheses
      // would select the constructor that takes a count and a character.
      const std::string name{static_cast<char>(first), static_cast<char>(second)};
      const std::string dos = dos_name(name);
      size_t length = 0;
      // ASSERT rather than EXPECT, so that a broken rule stops at the first of the 65536 names
      // instead of reporting thousands.
      ASSERT_EQ(next_breaking(dos, 0, length), std::string::npos) << first << " " << second;
      ASSERT_TRUE(dos_name_matches(name, dos)) << first << " " << second;
      // A name is its own DOS name exactly when it holds no control: then
      // its bytes are kept as they are.
      ASSERT_EQ(dos == name, is_own_dos_name(name)) << first << " " << second;
    }
  }
}

TEST(DosNamesTest, AnAliasedNameAnswersToItsWholeAliasOnly) {
  const std::string name = "a\x1b[31m";  // a name with a control: it has an alias
  const std::string alias = dos_name(name);
  ASSERT_EQ(alias.size(), std::string("a_[31m").size() + 9);
  std::string no_tilde = alias;
  // The "~" stands nine bytes from the end, at offset 6 of 15. Replacing it keeps the length, so
  // the component is refused for that one byte.
  no_tilde[no_tilde.size() - 9] = '_';
  std::string other_digit = alias;
  other_digit.back() = other_digit.back() == '0' ? '1' : '0';
  // "x~12345678" has the look of an alias but is a host name of ten bytes. Replacing controls can
  // at most halve a name, so its alias would keep at least five bytes before the "~"; here there
  // is one, and the name is compared directly. "AB~00000000" does have a possible alias length for
  // "ab", but "ab" holds no control and so has no alias.
  const struct Case {
    std::string host;
    std::string component;
    bool matches;
  } cases[] = {
      {name, alias, true},
      {name, upper_case(alias), true},
      {name, no_tilde, false},
      {name, other_digit, false},
      {name, alias.substr(0, alias.size() - 1), false},
      {name, name, false},
      // Names of their own, long or short, with or without a "~".
      {"Backup 2019648", "BACKUP 2019648", true},
      {"Backup 2019648", "BACKUP~2019648", false},
      {"ab", "AB~00000000", false},
      {"x~12345678", "X~12345678", true},
      {"x~12345678", "X_12345678", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_name_matches(c.host, c.component), c.matches)
        << ::testing::PrintToString(c.host) << " " << ::testing::PrintToString(c.component);
  }
}

// The flags are passed in by hand, since stands_before does not work them out from the names.
// Upper-case letters come before lower-case ones in byte order, so "ABc" goes before "Abc". Equal
// names with equal flags give false both ways, as a strict ordering requires.
TEST(DosNamesTest, AByteEqualNameStandsBeforeItsCaseVariantsElseTheFirstInByteOrder) {
  struct Case {
    const char* name;
    bool name_equal;
    const char* other;
    bool other_equal;
    bool before;
  } cases[] = {
      {"ABC", true, "Abc", false, true},   // byte-equal wins ...
      {"abc", false, "ABC", true, false},  // ... even against one first in byte order
      {"ABc", false, "Abc", false, true},  // neither: byte order
      {"Abc", false, "ABc", false, false},
      {"Abc", false, "Abc", false, false},  // nothing goes before itself
      {"A~1", true, "B~1", true, true},     // two aliases alike: byte order
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stands_before(c.name, c.name_equal, c.other, c.other_equal), c.before)
        << c.name << " " << c.other;
  }
}

}  // namespace
}  // namespace voidscan
