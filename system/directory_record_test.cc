/*
 * Checks that records and the encodings under them survive a round trip byte for byte, and that
 * anything but the exact shape is refused. The first two tests take the escape and base64 alone;
 * the last two put a whole record through record_line and parse_record_line, then feed the parser
 * lines with something wrong in them.
 */
#include "system/directory_record.h"

#include <gtest/gtest.h>

namespace voidscan {
namespace {

TEST(DirectoryRecordTest, HostBytesSurviveTheEscapeExactly) {
  struct Case {
    std::string bytes;
    std::string escaped;
  } cases[] = {
      {"plain/name", "plain/name"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},        // whole UTF-8 stays
      {"caf\xE9", "caf%E9"},                 // Latin-1 byte
      {"100%", "100%25"},                    // the escape's own byte
      {"%41", "%2541"},                      // looks escaped, is not
      {"\xC0\xAF", "%C0%AF"},                // overlong
      {"\xED\xA0\x80", "%ED%A0%80"},         // a surrogate
      {"\xF4\x90\x80\x80", "%F4%90%80%80"},  // beyond U+10FFFF
      {"\xE2\x82", "%E2%82"},                // cut short
      {"a\nb\x01", "a\nb\x01"},              // JSON escapes controls itself
  };
  // Each case is run both ways, so an escape that loses or merges bytes shows up even if its text
  // looks right.
  for (const Case& c : cases) {
    EXPECT_EQ(escape_host_bytes(c.bytes), c.escaped) << c.bytes;
    EXPECT_EQ(unescape_host_bytes(c.escaped), c.bytes) << c.escaped;
  }
  // One digit, no digit, and a character that is no digit.
  EXPECT_FALSE(unescape_host_bytes("a%4").has_value());
  EXPECT_FALSE(unescape_host_bytes("a%").has_value());
  EXPECT_FALSE(unescape_host_bytes("%G0").has_value());
}

TEST(DirectoryRecordTest, Base64IsStandardAndStrict) {
  // The last case needs its length given, or the string would end at the zero byte. It covers a
  // zero and a byte with the top bit set: 00 FF splits into 0, 15 and 60, "AP8".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\0\xFF", 2), "AP8="}};
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text), bytes) << text;
  }
  // In turn: two lengths that are no multiple of four, padding in the second place, leftover bits
  // that are not zero, a character outside the alphabet, padding before the last group, and
  // padding at the front.
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zh==", "Zm9v!AAA", "Zg==Zg==", "=Zg="}) {
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
  }
}

TEST(DirectoryRecordTest, ALineReadsBackAsTheRecordItWasMadeFrom) {
  DirectoryRecord record;
  record.dos_path = "C:\\CAF\xE9";
  record.path = "caf\xE9/x";
  DirectoryAttributes a;
  // The set-group-ID bit makes the first of the four octal digits count.
  a.mode = 02775;
  // Too large for a signed 32-bit number, so an owner read as one would fail here.
  a.owner = 4294967294u;
  a.group = 100;
  a.atime_ns = -1500000000;  // before the epoch
  // Beyond 2^53: passing through a double would round the last digits.
  a.mtime_ns = 4102444800123456789;
  a.attributes = {{"user.z", std::string("\0\x01", 2)}, {"system.posix_acl_access", "acl"}};
  a.unreadable = {"trusted.x"};
  record.attributes = a;
  record.removed_ns = 7;
  record.run_started_ns = 6;
  record.drive_root = "/mnt/\xFF";
  const std::string line = record_line(record);
  ASSERT_EQ(line.back(), '\n');
  // The first LF is also the last character, so the record stays on one line.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_NE(line.find("\"mode\":\"2775\""), std::string::npos) << line;
  std::string problem;
  const std::optional<DirectoryRecord> back = parse_record_line(line, problem);
  ASSERT_TRUE(back.has_value()) << problem;
  EXPECT_EQ(back->dos_path, record.dos_path);
  EXPECT_EQ(back->path, record.path);
  EXPECT_EQ(back->removed_ns, 7);
  EXPECT_EQ(back->run_started_ns, 6);
  EXPECT_EQ(back->drive_root, record.drive_root);
  ASSERT_TRUE(back->attributes.has_value());
  EXPECT_EQ(back->attributes->mode, a.mode);
  EXPECT_EQ(back->attributes->owner, a.owner);
  EXPECT_EQ(back->attributes->group, a.group);
  EXPECT_EQ(back->attributes->atime_ns, a.atime_ns);
  EXPECT_EQ(back->attributes->mtime_ns, a.mtime_ns);
  ASSERT_EQ(back->attributes->attributes.size(), 2u);
  // Looked up by name instead of by position: the parser's JSON object sorts its keys, so
  // "system.posix_acl_access" comes back before "user.z".
  for (const ExtendedAttribute& x : a.attributes) {
    bool found = false;
    for (const ExtendedAttribute& y : back->attributes->attributes) {
      found = found || (x.name == y.name && x.value == y.value);
    }
    EXPECT_TRUE(found) << x.name;
  }
  // An array keeps its order, so these can be compared directly.
  EXPECT_EQ(back->attributes->unreadable, a.unreadable);
}

TEST(DirectoryRecordTest, LinesOfAnotherShapeAreNoRecord) {
  // Closes the outer object too, while `head` and `attrs` leave it open for more members.
  const std::string run = ",\"run\":{\"started_ns\":1,\"drive_root\":\"/\"}}";
  const std::string head =
      "{\"format\":\"voidscan-directory/1\",\"dos_path\":\"C:\\\\A\",\"path\":\"a\"";
  const std::string attrs = ",\"uid\":0,\"gid\":0,\"atime_ns\":0,\"mtime_ns\":0,\"xattrs\":{}";
  const char* no_run = "{\"format\":\"voidscan-directory/1\",\"dos_path\":\"C:\\\\A\"}";
  // 493 is 0755 in decimal, refused because the mode must be text. Cutting the last two characters
  // off `attrs` takes away its "{}", so that other attributes can be put there.
  const std::string cases[] = {
      "",
      "not json",
      "[1,2]",
      "{\"format\":\"other\"}",
      "{\"dos_path\":\"C:\\\\A\"}",
      no_run,
      head + ",\"mode\":\"755\"" + attrs + run,
      head + ",\"mode\":\"0758\"" + attrs + run,
      head + ",\"mode\":493" + attrs + run,
      head + ",\"mode\":\"0755\",\"uid\":-1,\"gid\":0,\"atime_ns\":0,\"mtime_ns\":0,\"xattrs\":{}" +
          run,
      head +
          ",\"mode\":\"0755\",\"uid\":4294967296,\"gid\":0,\"atime_ns\":0,\"mtime_ns\":0,"
          "\"xattrs\":{}" +
          run,
      head +
          ",\"mode\":\"0755\",\"uid\":0,\"gid\":0,\"atime_ns\":0.5,\"mtime_ns\":0,\"xattrs\":{}" +
          run,
      head + ",\"mode\":\"0755\"" + attrs.substr(0, attrs.size() - 2) + "{\"user.a\":\"!!\"}" + run,
      head + ",\"mode\":\"0755\"" + attrs + ",\"run\":{\"started_ns\":1}}",
      "{\"format\":\"voidscan-directory/1\",\"dos_path\":\"C:\\\\A\",\"path\":\"%zz\"" + run,
  };
  for (const std::string& line : cases) {
    std::string problem;
    EXPECT_FALSE(parse_record_line(line, problem).has_value()) << line;
    // A refusal must also give a reason.
    EXPECT_FALSE(problem.empty()) << line;
  }
  std::string problem;
  // The same pieces with a good mode do parse, so the refusals above come from what each case
  // changes and not from the shared text.
  EXPECT_TRUE(parse_record_line(head + ",\"mode\":\"0755\"" + attrs + run, problem).has_value())
      << problem;
}

}  // namespace
}  // namespace voidscan
