/*
 * Turns host names into DOS names and compares them with path components. One byte test,
 * breaks_dos_name, decides both whether a name needs an alias and which bytes the alias replaces,
 * so the two always agree.
 */
#include "dos/dos_names.h"

#include <cstdint>
#include <cstdio>

#include "dos/name_hash.h"
#include "dos/upper_case.h"

namespace voidscan {

bool breaks_dos_name(unsigned char byte) { return byte < 0x20 || byte == 0x7F || byte == '\\'; }

bool is_own_dos_name(std::string_view host_name) {
  for (char c : host_name) {
    if (breaks_dos_name(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string dos_name(std::string_view host_name) {
  if (is_own_dos_name(host_name)) return std::string(host_name);
  std::string alias;
  alias.reserve(host_name.size() + 9);
  NameHash hash;
  for (char c : host_name) {
    const auto byte = static_cast<unsigned char>(c);
    // The hash takes the byte before it is replaced: names that differ only in a breaking byte get
    // the same underscores, and only the suffix can tell them apart.
    hash.add(byte);
    alias += breaks_dos_name(byte) ? '_' : c;
  }
  // Nine characters, "~" and eight digits, and the terminating null.
  char suffix[10];
  std::snprintf(suffix, sizeof suffix, "~%08X", static_cast<unsigned>(hash.value()));
  alias += suffix;
  return alias;
}

void append_dos_name(std::string& out, std::string_view host_name) {
  if (is_own_dos_name(host_name)) {
    out += host_name;
  } else {
    out += dos_name(host_name);
  }
}

bool dos_name_matches(std::string_view host_name, std::string_view dos_component) {
  // A DOS name is the host name, or its alias of nine bytes more.
  const size_t size = host_name.size();
  if (size != dos_component.size() && size + 9 != dos_component.size()) return false;
  std::string alias;
  std::string_view name = host_name;
  if (!is_own_dos_name(host_name)) {
    alias = dos_name(host_name);
    name = alias;
  }
  // The first size test lets both lengths through; this one holds the final name to its own, which
  // also keeps the index below within dos_component.
  if (name.size() != dos_component.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (upper_byte(name[i]) != upper_byte(dos_component[i])) return false;
  }
  return true;
}

}  // namespace voidscan
