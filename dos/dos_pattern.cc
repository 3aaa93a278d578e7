/*
 * Matches names against DOS wildcards. dos_pattern_matches tries the whole pattern first, then
 * once more without a final ".*".
 */
#include "dos/dos_pattern.h"

#include "dos/upper_case.h"

namespace voidscan {

namespace {

// Plain wildcard matching with one backtrack point: the last "*" seen.
bool glob_matches(std::string_view pattern, std::string_view name) {
  size_t p = 0;
  size_t n = 0;
  size_t star = std::string_view::npos;
  size_t star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || upper_byte(pattern[p]) == upper_byte(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // Lets the last "*" take one more byte and retries after it. With "A*BC" and "ABBC", C fails
      // against the second B, so the "*" takes the first B and the rest fits.
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool has_wildcards(std::string_view component) {
  for (const char c : component) {
    if (c == '*' || c == '?') return true;
  }
  return false;
}

bool takes_every_name(std::string_view pattern) {
  // An empty pattern has to be excluded, because the search finds no other byte in it either.
  return pattern == "*.*" ||
         (!pattern.empty() && pattern.find_first_not_of('*') == std::string_view::npos);
}

bool dos_pattern_matches(std::string_view pattern, std::string_view name) {
  if (glob_matches(pattern, name)) return true;
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         glob_matches(pattern.substr(0, pattern.size() - 2), name);
}

}  // namespace voidscan
