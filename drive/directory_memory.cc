#include "drive/directory_memory.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace voidscan {

namespace {

// Times beyond what 64 bits of nanoseconds hold are not remembered.
constexpr int64_t kLatestSecond = 9'000'000'000;

bool nanoseconds(const timespec& t, int64_t& out) {
  if (t.tv_sec > kLatestSecond || t.tv_sec < -kLatestSecond) return false;
  out = static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  return true;
}

timespec from_nanoseconds(int64_t ns) {
  int64_t seconds = ns / 1'000'000'000;
  int64_t rest = ns % 1'000'000'000;
  if (rest < 0) {
    rest += 1'000'000'000;
    --seconds;
  }
  timespec t{};
  t.tv_sec = static_cast<time_t>(seconds);
  t.tv_nsec = static_cast<long>(rest);
  return t;
}

void put_u32(char* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }

uint32_t get_u32(const char* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

// An entry: its d_type, its d_ino in eight bytes, the name's length in one
// byte (two when it is 128 or more, the first with its top bit set), the name.
void DirectoryMemory::Entries::add(std::string_view name, unsigned char type, uint64_t inode) {
  if (lost_) return;
  // What is remembered only saves time: short of memory, this directory is
  // not remembered rather than the run ended.
  try {
    bytes_ += static_cast<char>(type);
    char number[sizeof inode];
    std::memcpy(number, &inode, sizeof inode);
    bytes_.append(number, sizeof number);
    const size_t length = name.size();
    if (length < 128) {
      bytes_ += static_cast<char>(length);
    } else {
      bytes_ += static_cast<char>(0x80 | (length >> 8));
      bytes_ += static_cast<char>(length & 0xFF);
    }
    bytes_.append(name);
  } catch (const std::bad_alloc&) {
    lost_ = true;
  }
}

void DirectoryMemory::next_entry(std::string_view& bytes, unsigned char& type, uint64_t& inode,
                                 std::string_view& name) {
  type = static_cast<unsigned char>(bytes[0]);
  std::memcpy(&inode, bytes.data() + 1, sizeof inode);
  size_t at = 1 + sizeof inode;
  size_t length = static_cast<unsigned char>(bytes[at++]);
  if (length >= 0x80) length = ((length & 0x7F) << 8) | static_cast<unsigned char>(bytes[at++]);
  name = bytes.substr(at, length);
  bytes.remove_prefix(at + length);
}

DirectoryMemory::DirectoryMemory(dev_t device, size_t budget) : device_(device), budget_(budget) {}

bool DirectoryMemory::prepare(ino_t inode, const ReadingStamps& stamps, const Entries& entries,
                              Record& record, size_t& need) {
  if (!stamps.trusted || stamps.inode != inode || entries.lost_) return false;
  record.inode = inode;
  if (!nanoseconds(stamps.mtime, record.mtime) || !nanoseconds(stamps.ctime, record.ctime)) {
    return false;
  }
  need = sizeof(uint32_t) + entries.bytes_.size();
  return need <= UINT32_MAX;
}

void DirectoryMemory::remember(ino_t inode, const ReadingStamps& stamps, const Entries& entries) {
  // Through the memory's own writer, handed over at once: found as soon as
  // the memory is sealed.
  std::lock_guard<std::mutex> hold(own_lock_);
  own_.remember(inode, stamps, entries);
  own_.hand_over();
}

bool DirectoryMemory::take_chunk(size_t size, uint32_t& chunk, char*& room) {
  std::lock_guard<std::mutex> hold(lock_);
  if (sealed_ || full_) return false;
  if (used_ + size > budget_ || chunks_.size() >= kMaxChunks) {
    full_ = true;
    return false;
  }
  try {
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
  } catch (const std::bad_alloc&) {
    full_ = true;  // short of memory: nothing more is remembered
    return false;
  }
  used_ += size;
  chunk = static_cast<uint32_t>(chunks_.size() - 1);
  room = chunks_.back().get();
  return true;
}

void DirectoryMemory::Writer::remember(ino_t inode, const ReadingStamps& stamps,
                                       const Entries& entries) {
  Record record{};
  size_t need = 0;
  if (!prepare(inode, stamps, entries, record, need)) return;
  try {
    records_.reserve(16);
  } catch (const std::bad_alloc&) {
    return;  // only costs a later reading
  }
  char* at = nullptr;
  if (need > kChunk) {
    // A directory wider than a chunk gets one of its own; the writer's
    // chunk stays for those after it.
    uint32_t chunk = 0;
    if (!memory_.take_chunk(need, chunk, at)) return;
    record.chunk = chunk;
    record.offset = 0;
  } else {
    if (need > left_) {
      if (!memory_.take_chunk(kChunk, chunk_, room_)) {
        left_ = 0;
        return;
      }
      left_ = kChunk;
      offset_ = 0;
    }
    at = room_;
    record.chunk = chunk_;
    record.offset = static_cast<uint32_t>(offset_);
    room_ += need;
    offset_ += need;
    left_ -= need;
  }
  put_u32(at, static_cast<uint32_t>(entries.bytes_.size()));
  std::memcpy(at + sizeof(uint32_t), entries.bytes_.data(), entries.bytes_.size());
  if (records_.size() < records_.capacity()) {
    records_.push_back(record);
  } else {
    try {
      records_.push_back(record);
    } catch (const std::bad_alloc&) {
      // Only costs a later reading: its room stays unused.
    }
  }
}

void DirectoryMemory::Writer::hand_over() {
  if (records_.empty()) return;
  {
    std::lock_guard<std::mutex> hold(memory_.lock_);
    const size_t size = records_.size() * sizeof(Record);
    if (!memory_.sealed_ && !memory_.full_) {
      if (memory_.used_ + size > memory_.budget_) {
        memory_.full_ = true;
      } else {
        try {
          memory_.records_.insert(memory_.records_.end(), records_.begin(), records_.end());
          memory_.used_ += size;
        } catch (const std::bad_alloc&) {
          memory_.full_ = true;
        }
      }
    }
  }
  records_.clear();
}

void DirectoryMemory::seal() {
  std::lock_guard<std::mutex> hold(lock_);
  if (sealed_) return;
  std::sort(records_.begin(), records_.end(),
            [](const Record& a, const Record& b) { return a.inode < b.inode; });
  for (size_t i = 0; i + 1 < records_.size(); ++i) {
    records_[i].more = records_[i + 1].inode == records_[i].inode ? 1 : 0;
  }
  size_t slots = 1;
  while (slots < 2 * records_.size()) slots *= 2;
  if (records_.size() < UINT32_MAX / 2) {
    try {
      index_.assign(slots, 0);
    } catch (const std::bad_alloc&) {
      index_.clear();
    }
  }
  if (!index_.empty()) {
    const size_t mask = index_.size() - 1;
    for (size_t i = 0; i < records_.size(); ++i) {
      if (i > 0 && records_[i - 1].inode == records_[i].inode) continue;
      size_t slot = slot_of(records_[i].inode) & mask;
      while (index_[slot] != 0) slot = (slot + 1) & mask;
      index_[slot] = static_cast<uint32_t>(i + 1);
    }
  }
  // Sorted and indexed before any look-up can begin.
  sealed_ = true;
}

size_t DirectoryMemory::slot_of(ino_t inode) {
  // Inode numbers come in runs; a multiplication spreads them.
  return static_cast<size_t>((static_cast<uint64_t>(inode) * 0x9E3779B97F4A7C15ull) >> 32);
}

std::deque<DirectoryMemory::Record>::const_iterator DirectoryMemory::first_record(
    ino_t inode) const {
  if (index_.empty()) {
    return std::lower_bound(records_.begin(), records_.end(), inode,
                            [](const Record& r, ino_t key) { return r.inode < key; });
  }
  const size_t mask = index_.size() - 1;
  for (size_t slot = slot_of(inode) & mask; index_[slot] != 0; slot = (slot + 1) & mask) {
    const auto it = records_.begin() + (index_[slot] - 1);
    if (it->inode == inode) return it;
  }
  return records_.end();
}

DirectoryMemory::Records DirectoryMemory::records_of(dev_t device, ino_t inode) const {
  Records records;
  if (!sealed_ || device != device_) return records;
  const auto first = first_record(inode);
  if (first == records_.end() || first->inode != inode) return records;
  size_t count = 1;
  for (auto it = first; it->more; ++it) ++count;
  records.memory_ = this;
  records.first_ = first;
  records.count_ = count;
  return records;
}

void DirectoryMemory::prefetch(ino_t inode) const {
  if (!sealed_ || index_.empty()) return;
  // The index's slot is read now; the record it names is only asked for,
  // so that the reads of several directories overlap.
  const uint32_t at = index_[slot_of(inode) & (index_.size() - 1)];
  if (at != 0) __builtin_prefetch(&records_[at - 1]);
}

bool DirectoryMemory::holds(dev_t device, ino_t inode) const {
  return records_of(device, inode).any();
}

bool DirectoryMemory::Records::sole_stamps(timespec& mtime, timespec& ctime) const {
  if (count_ != 1) return false;
  mtime = from_nanoseconds(first_->mtime);
  ctime = from_nanoseconds(first_->ctime);
  return true;
}

bool DirectoryMemory::Records::find(const timespec& mtime, const timespec& ctime,
                                    std::string_view& bytes) const {
  int64_t m;
  int64_t c;
  if (count_ == 0 || !nanoseconds(mtime, m) || !nanoseconds(ctime, c)) return false;
  auto it = first_;
  for (size_t i = 0; i < count_; ++i, ++it) {
    if (it->mtime != m || it->ctime != c) continue;
    const char* at = memory_->chunks_[it->chunk].get() + it->offset;
    bytes = std::string_view(at + sizeof(uint32_t), get_u32(at));
    return true;
  }
  return false;
}

}  // namespace voidscan
