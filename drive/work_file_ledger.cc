/*
 * Tracks each work file name in one of three states: no entry (not dealt with yet), an own entry
 * with identity and pin, or an entry that is not own.
 */
#include "drive/work_file_ledger.h"

#include <utility>

#include "dos/work_files.h"

namespace voidscan {

void WorkFileLedger::made(std::string_view name, const Identity& id, UniqueFd pin) {
  if (is_work_file_name(name)) files_[std::string(name)] = Entry{true, id, std::move(pin)};
}

void WorkFileLedger::gone(std::string_view name) {
  if (is_work_file_name(name)) files_[std::string(name)] = Entry{};
}

void WorkFileLedger::renamed(std::string_view from, std::string_view to, const Identity& id) {
  // Taken out before gone() overwrites the entry, which would close it; a pin held for another
  // file is not passed on.
  UniqueFd pin;
  const auto it = files_.find(from);
  if (it != files_.end() && it->second.own && same_file(it->second.id, id)) {
    pin = std::move(it->second.pin);
  }
  gone(from);
  made(to, id, std::move(pin));
}

bool WorkFileLedger::records(std::string_view name, dev_t device, ino_t inode) const {
  const auto it = files_.find(name);
  return it != files_.end() && it->second.own && it->second.id.device == device &&
         it->second.id.inode == inode;
}

bool WorkFileLedger::vouches(std::string_view name, const Identity& id) const {
  const auto it = files_.find(name);
  // An unknown name passes here, though records() answers false for it.
  if (it == files_.end()) return true;
  return it->second.own && same_file(it->second.id, id);
}

}  // namespace voidscan
