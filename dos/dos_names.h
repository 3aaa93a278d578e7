// DOS names for host entries. A host name is used as it is unless it holds a
// character that would break a path or a text line or drive a terminal; such
// a name gets an alias derived from the name alone, so it is the same in
// every pass.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace voidscan {

// The next character of `host_name`, from the character boundary `from` on,
// that a DOS name cannot hold: a byte below 20h, 7Fh, a backslash, a byte
// 80h to 9Fh that belongs to no well-formed UTF-8 character (one byte), or
// a C1 control U+0080 to U+009F written in UTF-8 (the two bytes C2 80 to
// C2 9F). Its offset, with `length` set to its bytes; npos when none.
size_t next_breaking(std::string_view host_name, size_t from, size_t& length);

// Whether `host_name` is its own DOS name: it holds no breaking character.
bool is_own_dos_name(std::string_view host_name);

// The name itself, or its alias: each breaking character replaced by one
// "_", then "~" and eight hexadecimal digits of a hash of the raw name.
std::string dos_name(std::string_view host_name);

// Appends dos_name(host_name) to `out`; a name that is its own DOS name is
// copied without a string of its own.
void append_dos_name(std::string& out, std::string_view host_name);

// Whether a host entry answers to a DOS component: both equal after the
// upper-case rule (the host side through its DOS name). A name that is its
// own DOS name is compared without a string of its own.
bool dos_name_matches(std::string_view host_name, std::string_view dos_component);

// Which of two host names of one directory that answer to the same DOS
// component that component stands for: one whose DOS name is byte-equal to
// it wins (`*_byte_equal`), else the first in byte order. True when
// `name` goes before `other`. Every look-up of a DOS name decides so.
inline bool stands_before(std::string_view name, bool name_byte_equal, std::string_view other,
                          bool other_byte_equal) {
  if (name_byte_equal != other_byte_equal) return name_byte_equal;
  return name < other;
}

}  // namespace voidscan
