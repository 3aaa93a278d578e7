/*
 * Turns a DirectoryRecord into one line of JSON and back. Going out, record_line escapes host
 * bytes so that the JSON stays valid UTF-8 and puts attribute values in base64; coming in,
 * parse_record_line undoes both and checks each member's type through a Reader. A Reader notes its
 * first failure and lets the parsing go on, so the values read count only once failed() has been
 * asked at the end. A member written on one side has to be matched on the other.
 */
#include "system/directory_record.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace voidscan {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The length of the whole, shortest-form UTF-8 character (no surrogate,
// nothing beyond U+10FFFF) at `i`, or 0 when the byte there begins none.
size_t utf8_length(std::string_view s, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = at(i);
  if (b < 0x80) return 1;
  size_t n = 0;
  // The range of the second byte, narrowed below for four lead bytes; later bytes may be anything
  // from 80 to BF.
  unsigned low = 0x80, high = 0xBF;
  // C0 and C1 could only begin overlong forms, so they fall through to 0.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    // E0 A0 80 is U+0800, the first character that needs three bytes; ED 9F BF is U+D7FF, the last
    // before the surrogates.
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    // F0 90 80 80 is U+10000, the first that needs four bytes; F4 8F BF BF is U+10FFFF, the last
    // there is.
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Has to come before the bytes after the first are looked at, since `at` checks no bounds.
  if (i + n > s.size()) return 0;
  if (at(i + 1) < low || at(i + 1) > high) return 0;
  for (size_t k = 2; k < n; ++k) {
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  }
  return n;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Fills the digits from the right, three bits each: 02775 gives 5, 7, 7, 2 and so "2775". Bits
// above the low twelve are dropped.
std::string octal_mode(mode_t mode) {
  std::string text(4, '0');
  for (int i = 3; i >= 0; --i) {
    text[static_cast<size_t>(i)] = static_cast<char>('0' + (mode & 7));
    mode >>= 3;
  }
  return text;
}

// Members of a parsed line, each checked for its type.
class Reader {
 public:
  // Keeps references only: the object and the problem text must outlive the reader.
  Reader(const Json& object, std::string& problem) : object_(object), problem_(problem) {}

  bool failed() const { return failed_; }

  // Null means absent, which is a failure only for a required member. A member whose value is JSON
  // null is present and fails the type checks of the callers. The pointer leads into the parsed
  // document.
  const Json* member(const char* name, bool required) {
    const auto it = object_.find(name);
    if (it == object_.end()) {
      if (required) fail(std::string("no \"") + name + "\"");
      return nullptr;
    }
    return &*it;
  }

  // nullopt stands for an absent member as well as for one of the wrong type; failed() tells them
  // apart.
  std::optional<std::string> text(const char* name, bool required) {
    const Json* value = member(name, required);
    if (value == nullptr) return std::nullopt;
    if (!value->is_string()) return fail(std::string("\"") + name + "\" is not a string");
    return value->get<std::string>();
  }

  template <typename T>
  std::optional<T> number(const char* name, bool required) {
    const Json* value = member(name, required);
    if (value == nullptr) return std::nullopt;
    // The parser stores whole numbers without a minus sign as unsigned. For a 32-bit T, 4294967296
    // is over the maximum and drops to the failure below.
    if (value->is_number_unsigned()) {
      const auto v = value->get<uint64_t>();
      if (v <= static_cast<uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(v);
    } else if (value->is_number_integer()) {
      const auto v = value->get<int64_t>();
      // Only numbers written with a minus sign get here, so no upper bound is needed. -1 is
      // refused for an unsigned T before the cast could wrap it; a fraction such as 0.5 takes
      // neither branch.
      if (std::numeric_limits<T>::is_signed || v >= 0) {
        if (v >= static_cast<int64_t>(std::numeric_limits<T>::min())) return static_cast<T>(v);
      }
    }
    return fail(std::string("\"") + name + "\" is not a whole number in range");
  }

  // Keeps this reader's first reason, and returns nullopt so that a caller can fail and return in
  // one statement.
  std::nullopt_t fail(const std::string& why) {
    if (!failed_) problem_ = why;
    failed_ = true;
    return std::nullopt;
  }

 private:
  const Json& object_;
  std::string& problem_;
  bool failed_ = false;
};

}  // namespace

std::string escape_host_bytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    // '%' is escaped like a broken byte; otherwise a name that holds "%41" would read back as "A".
    const size_t n = bytes[i] == '%' ? 0 : utf8_length(bytes, i);
    if (n == 0) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
      // One byte at a time, so a valid character right after a broken byte is still found whole.
      ++i;
    } else {
      out.append(bytes, i, n);
      i += n;
    }
  }
  return out;
}

std::optional<std::string> unescape_host_bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be there: in "a%4" the '%' is at 1 and 1 + 2 reaches the size 3.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    // With the loop's own step this passes all three characters, so a decoded '%' is not taken for
    // a new escape.
    i += 2;
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // By way of unsigned char: a negative char would spread its sign over the bits of the bytes
  // before it.
  const auto at = [&](size_t k) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  if (i + 1 == bytes.size()) {
    // "f" is 0x66: its upper six bits are 25, 'Z', and the two left over, filled with zeros, are
    // 32, 'g', hence "Zg==".
    const unsigned v = at(i) << 16;
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = at(i) << 16 | at(i + 1) << 8;
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    unsigned v = 0;
    int pad = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      unsigned d = 0;
      // Padding is taken only in the last two places of the last group, and counts as six zero
      // bits to keep the shifts even.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++pad;
      } else if (pad > 0) {
        return std::nullopt;
      } else if (const char* p =
                     c == '\0' ? nullptr : std::char_traits<char>::find(kBase64, 64, c)) {
        d = static_cast<unsigned>(p - kBase64);
      } else {
        return std::nullopt;
      }
      v = v << 6 | d;
    }
    // Two pads leave one byte, one pad two. Bits beyond those bytes are dropped here: "Zh==" gives
    // "f", which the comparison below refuses because "f" encodes as "Zg==".
    out += static_cast<char>(v >> 16);
    if (pad < 2) out += static_cast<char>((v >> 8) & 255);
    if (pad < 1) out += static_cast<char>(v & 255);
  }
  // Only the canonical spelling: the bits the padding leaves over are zero.
  if (base64_encode(out) != text) return std::nullopt;
  return out;
}

std::string record_line(const DirectoryRecord& record) {
  OrderedJson line;
  line["format"] = kRecordFormat;
  line["dos_path"] = escape_host_bytes(record.dos_path);
  if (record.path) line["path"] = escape_host_bytes(*record.path);
  // Written as it is: dump() throws on a string that is not valid UTF-8, so a verdict must be
  // plain text.
  if (record.verdict) line["verdict"] = *record.verdict;
  if (record.attributes) {
    const DirectoryAttributes& a = *record.attributes;
    line["mode"] = octal_mode(a.mode);
    line["uid"] = static_cast<uint64_t>(a.owner);
    line["gid"] = static_cast<uint64_t>(a.group);
    line["atime_ns"] = a.atime_ns;
    line["mtime_ns"] = a.mtime_ns;
    // Written even when empty, since the parser requires "xattrs" wherever there is a "mode".
    OrderedJson xattrs = OrderedJson::object();
    for (const ExtendedAttribute& x : a.attributes) {
      xattrs[escape_host_bytes(x.name)] = base64_encode(x.value);
    }
    line["xattrs"] = std::move(xattrs);
    if (!a.unreadable.empty()) {
      OrderedJson names = OrderedJson::array();
      for (const std::string& name : a.unreadable) names.push_back(escape_host_bytes(name));
      line["xattrs_unreadable"] = std::move(names);
    }
  }
  if (record.removed_ns) line["removed_ns"] = *record.removed_ns;
  if (record.parent_mtime_ns) line["parent_mtime_ns"] = *record.parent_mtime_ns;
  line["run"] = {{"started_ns", record.run_started_ns},
                 {"drive_root", escape_host_bytes(record.drive_root)}};
  // dump() without indentation escapes line breaks inside strings, so the LF added here is the
  // only one.
  return line.dump() + '\n';
}

std::optional<DirectoryRecord> parse_record_line(std::string_view line, std::string& problem) {
  // With exceptions turned off, bad input comes back as a discarded value. The line's LF counts as
  // white space.
  const Json parsed = Json::parse(line, nullptr, false);
  if (parsed.is_discarded()) {
    problem = "not JSON";
    return std::nullopt;
  }
  if (!parsed.is_object()) {
    problem = "not a JSON object";
    return std::nullopt;
  }
  Reader r(parsed, problem);
  const std::optional<std::string> format = r.text("format", true);
  if (!format) return std::nullopt;
  if (*format != kRecordFormat) {
    problem = "not a VOIDSCAN directory record (format \"" + *format + "\")";
    return std::nullopt;
  }
  DirectoryRecord record;
  const auto host = [&](const char* name, bool required) -> std::optional<std::string> {
    const std::optional<std::string> text = r.text(name, required);
    if (!text) return std::nullopt;
    std::optional<std::string> bytes = unescape_host_bytes(*text);
    if (!bytes) return r.fail(std::string("\"") + name + "\" has a '%' without two hex digits");
    return bytes;
  };
  if (std::optional<std::string> dos = host("dos_path", true)) record.dos_path = *dos;
  record.path = host("path", false);
  record.verdict = r.text("verdict", false);
  record.removed_ns = r.number<int64_t>("removed_ns", false);
  record.parent_mtime_ns = r.number<int64_t>("parent_mtime_ns", false);
  // "mode" decides whether the record has attributes: with it the owner, group, times and "xattrs"
  // are required, without it they are ignored.
  if (r.member("mode", false) != nullptr) {
    DirectoryAttributes a;
    const std::optional<std::string> mode = r.text("mode", true);
    if (mode) {
      // Checked before std::stoul, which would throw on text without digits and stop quietly at
      // the 8 of "0758".
      if (mode->size() != 4 || mode->find_first_not_of("01234567") != std::string::npos) {
        r.fail("\"mode\" is not four octal digits");
      } else {
        a.mode = static_cast<mode_t>(std::stoul(*mode, nullptr, 8));
      }
    }
    if (auto v = r.number<uid_t>("uid", true)) a.owner = *v;
    if (auto v = r.number<gid_t>("gid", true)) a.group = *v;
    if (auto v = r.number<int64_t>("atime_ns", true)) a.atime_ns = *v;
    if (auto v = r.number<int64_t>("mtime_ns", true)) a.mtime_ns = *v;
    if (const Json* xattrs = r.member("xattrs", true)) {
      if (!xattrs->is_object()) {
        r.fail("\"xattrs\" is not an object");
      } else {
        for (const auto& [key, value] : xattrs->items()) {
          std::optional<std::string> name = unescape_host_bytes(key);
          std::optional<std::string> bytes =
              value.is_string() ? base64_decode(value.get<std::string>()) : std::nullopt;
          // The host's calls take attribute names as zero-terminated strings, so an empty name or
          // one with a zero byte inside can't be a real one.
          if (!name || name->empty() || name->find('\0') != std::string::npos || !bytes) {
            r.fail("the extended attribute \"" + key + "\" is not a name with a base64 value");
            break;
          }
          a.attributes.push_back({std::move(*name), std::move(*bytes)});
        }
      }
    }
    if (const Json* unread = r.member("xattrs_unreadable", false)) {
      if (!unread->is_array()) {
        r.fail("\"xattrs_unreadable\" is not an array");
      } else {
        for (const Json& name : *unread) {
          if (!name.is_string()) {
            r.fail("\"xattrs_unreadable\" holds a member that is not a string");
            break;
          }
          std::optional<std::string> bytes = unescape_host_bytes(name.get<std::string>());
          if (!bytes) {
            r.fail("\"xattrs_unreadable\" has a '%' without two hex digits");
            break;
          }
          a.unreadable.push_back(std::move(*bytes));
        }
      }
    }
    record.attributes = std::move(a);
  }
  if (const Json* run = r.member("run", true)) {
    if (!run->is_object()) {
      r.fail("\"run\" is not an object");
    } else {
      Reader inner(*run, problem);
      if (auto v = inner.number<int64_t>("started_ns", true)) record.run_started_ns = *v;
      if (auto root = inner.text("drive_root", true)) {
        if (auto bytes = unescape_host_bytes(*root)) {
          record.drive_root = *bytes;
        } else {
          inner.fail("\"drive_root\" has a '%' without two hex digits");
        }
      }
      // The two readers share the problem text but not the flag: unless passed on, a bad "run"
      // would be accepted.
      if (inner.failed()) r.fail(problem);
    }
  }
  if (r.failed()) return std::nullopt;
  return record;
}

}  // namespace voidscan
