// DOS names for host entries. A host name is used as it is unless it holds a
// byte that would break a path or a text line; such a name gets an alias
// derived from the name alone, so it is the same in every pass.
#pragma once

#include <string>
#include <string_view>

namespace voidscan {

// True for a byte below 20h, 7Fh or a backslash.
bool breaks_dos_name(unsigned char byte);

// Whether `host_name` is its own DOS name: it holds no breaking byte.
bool is_own_dos_name(std::string_view host_name);

// The name itself, or its alias: each breaking byte replaced by "_", then "~"
// and eight hexadecimal digits of a hash of the raw name.
std::string dos_name(std::string_view host_name);

// Appends dos_name(host_name) to `out`; a name that is its own DOS name is
// copied without a string of its own.
void append_dos_name(std::string& out, std::string_view host_name);

// Whether a host entry answers to a DOS component: both equal after the
// upper-case rule (the host side through its DOS name). A name that is its
// own DOS name is compared without a string of its own.
bool dos_name_matches(std::string_view host_name, std::string_view dos_component);

}  // namespace voidscan
