/*
 * Records work-file names as made or gone, then checks a file's identity against the record.
 */
#include "platform/work_file_ledger.h"

#include "dos/work_files.h"

namespace voidscan {

void WorkFileLedger::made(std::string_view name, const Identity& id) {
  if (is_work_file_name(name)) files_[std::string(name)] = Entry{true, id};
}

// The entry is reset, not erased, because vouches() accepts a name that has no entry.
void WorkFileLedger::gone(std::string_view name) {
  if (is_work_file_name(name)) files_[std::string(name)] = Entry{};
}

bool WorkFileLedger::vouches(std::string_view name, const Identity& id) const {
  const auto it = files_.find(name);
  if (it == files_.end()) return true;
  return it->second.own && same_file(it->second.id, id);
}

}  // namespace voidscan
