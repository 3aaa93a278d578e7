/*
 * Cuts byte ranges out of text by 1-based position; leading() goes through substring(), so both
 * share its checks.
 */
#include "system/substring.h"

#include "console/termination.h"

namespace voidscan {

std::string substring(std::string_view text, long start, long count, CallSite where) {
  // Checked before the empty-result cases, so a negative count fails even when the start lies past
  // the end.
  if (count < 0 || start < 1) fatal_error(err::kIllegalFunctionCall, where);
  const auto length = static_cast<long>(text.size());
  if (start > length || count == 0) return {};
  return std::string(text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
}

std::string leading(std::string_view text, long count, CallSite where) {
  return substring(text, 1, count, where);
}

}  // namespace voidscan
