#include "dos/dos_names.h"

#include <cstdint>
#include <cstdio>

#include "dos/name_hash.h"
#include "dos/upper_case.h"
#include "dos/utf8_sequence.h"

namespace voidscan {

size_t next_breaking(std::string_view host_name, size_t from, size_t& length) {
  for (size_t i = from; i < host_name.size();) {
    const auto byte = static_cast<unsigned char>(host_name[i]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F || byte == '\\') {
        length = 1;
        return i;
      }
      ++i;
      continue;
    }
    const size_t sequence = utf8_sequence_length(host_name, i);
    if (sequence == 2 && byte == 0xC2 && static_cast<unsigned char>(host_name[i + 1]) < 0xA0) {
      length = 2;
      return i;
    }
    if (sequence > 0) {
      i += sequence;
    } else if (byte <= 0x9F) {
      length = 1;
      return i;
    } else {
      ++i;
    }
  }
  return std::string_view::npos;
}

bool is_own_dos_name(std::string_view host_name) {
  size_t length = 0;
  return next_breaking(host_name, 0, length) == std::string_view::npos;
}

std::string dos_name(std::string_view host_name) {
  size_t length = 0;
  size_t at = next_breaking(host_name, 0, length);
  if (at == std::string_view::npos) return std::string(host_name);
  std::string alias;
  alias.reserve(host_name.size() + 9);
  size_t done = 0;
  while (at != std::string_view::npos) {
    alias.append(host_name.substr(done, at - done));
    alias += '_';
    done = at + length;
    at = next_breaking(host_name, done, length);
  }
  alias.append(host_name.substr(done));
  char suffix[10];
  std::snprintf(suffix, sizeof suffix, "~%08X", static_cast<unsigned>(name_hash(host_name)));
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
  // A DOS name is the host name, or its alias: nine bytes more, less one for
  // each control written in two bytes.
  const size_t size = host_name.size();
  const size_t wanted = dos_component.size();
  // An alias ends in "~" and eight digits: a component without that "~" can
  // be answered by the host name itself only.
  const bool may_be_alias = wanted >= 10 && wanted <= size + 9 && 2 * (wanted - 9) >= size &&
                            dos_component[wanted - 9] == '~';
  if (wanted != size && !may_be_alias) return false;
  const auto folded_equal = [&](std::string_view name) {
    for (size_t i = 0; i < name.size(); ++i) {
      if (upper_byte(name[i]) != upper_byte(dos_component[i])) return false;
    }
    return true;
  };
  // No alias has this length: only the host name itself can answer, and
  // comparing it first spares most names the scan for controls.
  if (!may_be_alias) return folded_equal(host_name) && is_own_dos_name(host_name);
  std::string alias;
  std::string_view name = host_name;
  if (!is_own_dos_name(host_name)) {
    alias = dos_name(host_name);
    name = alias;
  }
  return name.size() == wanted && folded_equal(name);
}

}  // namespace voidscan
