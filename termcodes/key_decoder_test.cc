#include "termcodes/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace voidscan {
namespace {

// Feeds `bytes` as one burst, then lets the Esc timeout pass.
std::vector<PcKey> decode(const std::string& bytes, bool utf8 = false) {
  KeyDecoder decoder(utf8);
  std::vector<PcKey> keys;
  for (char c : bytes) decoder.feed(static_cast<uint8_t>(c), keys);
  decoder.timeout(keys);
  EXPECT_FALSE(decoder.pending());
  return keys;
}

std::string show(const std::vector<PcKey>& keys) {
  std::string out;
  char buf[16];
  for (const PcKey& k : keys) {
    std::snprintf(buf, sizeof buf, "%02X/%02X ", k.ch, k.scan);
    out += buf;
  }
  return out;
}

struct Case {
  const char* bytes;
  std::vector<PcKey> keys;
};

void check(const std::vector<Case>& cases, bool utf8 = false) {
  for (const Case& c : cases) {
    EXPECT_EQ(show(decode(c.bytes, utf8)), show(c.keys))
        << "bytes: " << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(KeyDecoderTest, TypedBytesCarryTheirKeysScanCodes) {
  check({
      {"a", {{'a', 0x1E}}},
      {"Y", {{'Y', 0x15}}},
      {"y", {{'y', 0x15}}},
      {" ", {{' ', 0x39}}},
      {"1", {{'1', 0x02}}},
      {"\"", {{'"', 0x28}}},
      {",", {{',', 0x33}}},
      {"\r", {{0x0D, 0x1C}}},    // Enter
      {"\x7f", {{0x08, 0x0E}}},  // Backspace as terminals send it
      {"\b", {{0x08, 0x0E}}},
      {"\t", {{0x09, 0x0F}}},
      {"\n", {{0x0A, 0x24}}},    // Ctrl-J
      {"\x01", {{0x01, 0x1E}}},  // Ctrl-A
      {"\x03", {{0x03, 0x2E}}},  // Ctrl-C
      {"\x05", {{0x05, 0x12}}},  // Ctrl-E
      {"\x1c", {{0x1C, 0x2B}}},  // Ctrl-backslash
      {"\x1d", {{0x1D, 0x1B}}},  // Ctrl-]
      {"\x1e", {{0x1E, 0x07}}},  // Ctrl-^
      {"\x1f", {{0x1F, 0x0C}}},  // Ctrl-_
      {"ab", {{'a', 0x1E}, {'b', 0x30}}},
  });
  // Ctrl-2 sends NUL.
  EXPECT_EQ(show(decode(std::string(1, '\0'))), show({{0, 0x03}}));
}

TEST(KeyDecoderTest, LoneEscIsTheEscKeyOnlyAfterTheTimeout) {
  KeyDecoder decoder;
  std::vector<PcKey> keys;
  decoder.feed(0x1B, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.pending());
  decoder.timeout(keys);
  EXPECT_EQ(show(keys), show({{0x1B, 0x01}}));
  EXPECT_FALSE(decoder.pending());
}

TEST(KeyDecoderTest, CursorBlockInEveryTerminalForm) {
  check({
      {"\x1b[A", {{0, 0x48}}},  {"\x1bOA", {{0, 0x48}}},  {"\x1b[B", {{0, 0x50}}},
      {"\x1b[C", {{0, 0x4D}}},  {"\x1b[D", {{0, 0x4B}}},  {"\x1bOD", {{0, 0x4B}}},
      {"\x1b[H", {{0, 0x47}}},  {"\x1bOH", {{0, 0x47}}},  {"\x1b[1~", {{0, 0x47}}},
      {"\x1b[7~", {{0, 0x47}}}, {"\x1b[F", {{0, 0x4F}}},  {"\x1bOF", {{0, 0x4F}}},
      {"\x1b[4~", {{0, 0x4F}}}, {"\x1b[8~", {{0, 0x4F}}}, {"\x1b[2~", {{0, 0x52}}},
      {"\x1b[3~", {{0, 0x53}}}, {"\x1b[5~", {{0, 0x49}}}, {"\x1b[6~", {{0, 0x51}}},
      {"\x1b[E", {{0, 0x4C}}},  // keypad centre
  });
}

TEST(KeyDecoderTest, ModifiedCursorKeys) {
  check({
      {"\x1b[1;5C", {{0, 0x74}}},   // Ctrl-Right
      {"\x1b[1;5D", {{0, 0x73}}},   // Ctrl-Left
      {"\x1b[1;5H", {{0, 0x77}}},   // Ctrl-Home
      {"\x1b[1;5F", {{0, 0x75}}},   // Ctrl-End
      {"\x1b[5;5~", {{0, 0x84}}},   // Ctrl-PgUp
      {"\x1b[6;5~", {{0, 0x76}}},   // Ctrl-PgDn
      {"\x1b[1;5A", {{0, 0x8D}}},   // Ctrl-Up
      {"\x1b[3;5~", {{0, 0x93}}},   // Ctrl-Del
      {"\x1b[1;3A", {{0, 0x98}}},   // Alt-Up
      {"\x1b[1;7C", {{0, 0x9D}}},   // Ctrl-Alt-Right: Alt wins
      {"\x1b[1;2C", {{0, 0x4D}}},   // Shift-Right is Right
      {"\x1b[2;2~", {{0, 0x52}}},   // Shift-Ins is Ins
      {"\x1bO5C", {{0, 0x74}}},     // old xterm SS3 form
      {"\x1b[c", {{0, 0x4D}}},      // rxvt Shift-Right
      {"\x1bOc", {{0, 0x74}}},      // rxvt Ctrl-Right
      {"\x1b[7^", {{0, 0x77}}},     // rxvt Ctrl-Home
      {"\x1b\x1b[C", {{0, 0x9D}}},  // Alt by a leading ESC
  });
}

TEST(KeyDecoderTest, FunctionKeysAloneAndWithModifiers) {
  check({
      {"\x1bOP", {{0, 0x3B}}},     {"\x1bOQ", {{0, 0x3C}}},   {"\x1bOR", {{0, 0x3D}}},
      {"\x1bOS", {{0, 0x3E}}},     {"\x1b[11~", {{0, 0x3B}}}, {"\x1b[12~", {{0, 0x3C}}},
      {"\x1b[13~", {{0, 0x3D}}},   {"\x1b[14~", {{0, 0x3E}}}, {"\x1b[15~", {{0, 0x3F}}},
      {"\x1b[17~", {{0, 0x40}}},   {"\x1b[18~", {{0, 0x41}}}, {"\x1b[19~", {{0, 0x42}}},
      {"\x1b[20~", {{0, 0x43}}},   {"\x1b[21~", {{0, 0x44}}}, {"\x1b[23~", {{0, 0x85}}},
      {"\x1b[24~", {{0, 0x86}}},   {"\x1b[[A", {{0, 0x3B}}},  {"\x1b[[E", {{0, 0x3F}}},
      {"\x1b[1;2P", {{0, 0x54}}},   // Shift-F1
      {"\x1bO2P", {{0, 0x54}}},     // Shift-F1, older form
      {"\x1b[15;2~", {{0, 0x58}}},  // Shift-F5
      {"\x1b[1;5Q", {{0, 0x5F}}},   // Ctrl-F2
      {"\x1b[21;5~", {{0, 0x67}}},  // Ctrl-F10
      {"\x1b[1;3S", {{0, 0x6B}}},   // Alt-F4
      {"\x1b[24;3~", {{0, 0x8C}}},  // Alt-F12
      {"\x1b[23;2~", {{0, 0x87}}},  // Shift-F11
      {"\x1b[24;5~", {{0, 0x8A}}},  // Ctrl-F12
      {"\x1b[15$", {{0, 0x58}}},    // rxvt Shift-F5
      {"\x1b[15^", {{0, 0x62}}},    // rxvt Ctrl-F5
  });
}

TEST(KeyDecoderTest, AltWithAKey) {
  check({
      {"\x1bx", {{0, 0x2D}}},  // Alt-X
      {"\x1bX", {{0, 0x2D}}},
      {"\x1b"
       "1",
       {{0, 0x78}}},  // Alt-1
      {"\x1b"
       "0",
       {{0, 0x81}}},           // Alt-0
      {"\x1b-", {{0, 0x82}}},  // Alt-minus
      {"\x1b=", {{0, 0x83}}},  // Alt-equals
      {"\x1b;", {{0, 0x27}}},  // Alt-;
      {"\x1b,", {{0, 0x33}}},
      {"\x1b\x7f", {{0, 0x0E}}},  // Alt-Backspace
      {"\x1b\r", {{0, 0x1C}}},    // Alt-Enter
      {"\x1b\t", {{0, 0xA5}}},    // Alt-Tab
      {"\x1b\x1b", {{0, 0x01}}},  // Alt-Esc
      {"\x1b[", {{0, 0x1A}}},     // Alt-[ once nothing follows
      {"\x1bO", {{0, 0x18}}},     // Alt-O once nothing follows
      {"\x1b"
       " ",
       {{' ', 0x39}}},
  });
}

TEST(KeyDecoderTest, ShiftTabAndModifiedCharacters) {
  check({
      {"\x1b[Z", {{0, 0x0F}}},
      {"\x1b[27;5;9~", {{0, 0x94}}},  // Ctrl-Tab, modifyOtherKeys
      {"\x1b[9;5u", {{0, 0x94}}},     // Ctrl-Tab, CSI u
      {"\x1b[97;3u", {{0, 0x1E}}},    // Alt-A, CSI u
      {"\x1b[50;5u", {{0, 0x03}}},    // Ctrl-2, CSI u
  });
}

TEST(KeyDecoderTest, UnknownSequencesAreSwallowedWhole) {
  check({
      {"\x1b[200~", {}},              // bracketed paste start
      {"\x1b[?1;2c", {}},             // a terminal's answer
      {"\x1b[99~x", {{'x', 0x2D}}},   // unknown number: dropped, then x
      {"\x1b[1;5Xy", {{'y', 0x15}}},  // unknown final
      {"\x1b[I", {}},                 // focus in
      {"\x1bOz", {}},
      {"\x1b[1;5", {}},                             // cut off: dropped at the timeout
      {"\x1b[12\ra", {{0x0D, 0x1C}, {'a', 0x1E}}},  // a control byte cuts it short
      {"\x1b[1111111111111111111111111111111111111111111111~b", {{'b', 0x30}}},
  });
}

TEST(KeyDecoderTest, KeypadInApplicationModeTypesItsCharacters) {
  check({
      {"\x1bOM", {{0x0D, 0x1C}}},
      {"\x1bOq", {{'1', 0x02}}},
      {"\x1bOk", {{'+', 0x0D}}},
  });
}

TEST(KeyDecoderTest, Utf8CharactersBecomeTheirCodePageByte) {
  check(
      {
          {"\xc3\xa9", {{0x82, 0}}},      // e acute
          {"\xe2\x96\x91", {{0xB0, 0}}},  // light shade
          {"\xe2\x82\xac", {}},           // the euro sign has no byte
          {"\xc3", {}},                   // cut off
          {"\xc3y", {{'y', 0x15}}},
      },
      /*utf8=*/true);
  check({{"\xc3\xa9", {{0xC3, 0}, {0xA9, 0}}}}, /*utf8=*/false);
}

}  // namespace
}  // namespace voidscan
