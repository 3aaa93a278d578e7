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

// A distance either way as a number that is small where the distance is.
uint64_t zigzag(uint64_t from, uint64_t to) {
  const auto distance = static_cast<int64_t>(to - from);
  return (static_cast<uint64_t>(distance) << 1) ^ static_cast<uint64_t>(distance >> 63);
}

uint64_t unzigzag(uint64_t from, uint64_t z) { return from + ((z >> 1) ^ (0 - (z & 1))); }

size_t number_length(uint64_t value) {
  size_t length = 1;
  for (; value >= 0x80; value >>= 7) ++length;
  return length;
}

char* put_number(char* at, uint64_t value) {
  for (; value >= 0x80; value >>= 7) *at++ = static_cast<char>(0x80 | (value & 0x7F));
  *at++ = static_cast<char>(value);
  return at;
}

const char* get_number(const char* at, uint64_t& value) {
  value = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*at++);
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return at;
  }
}

// An entry's first bytes: its d_type (low four bits), whether more follows
// (top bit) and the low three bits of its inode's distance from the one
// before, then the rest of that distance in seven-bit groups.
char* put_inode(char* at, unsigned char type, uint64_t distance) {
  const uint64_t rest = distance >> 3;
  *at++ = static_cast<char>((rest != 0 ? 0x80 : 0) | ((distance & 7) << 4) | type);
  if (rest != 0) at = put_number(at, rest);
  return at;
}

}  // namespace

// An entry: its type and its inode's distance from the entry before (from 0
// for the first) as put_inode() puts them; then the name's length in one byte (two when it is 128
// or more, the first with its top bit set), the name.
void DirectoryMemory::Entries::add(std::string_view name, unsigned char type, uint64_t inode) {
  if (lost_) return;
  if (type > 0x0F) {
    lost_ = true;  // no type the host gives; the directory is read again instead
    return;
  }
  // What is remembered only saves time: short of memory, this directory is
  // not remembered rather than the run ended.
  try {
    char bytes[1 + 9 + 2];  // type and inode, the name's length
    uint64_t distance = zigzag(last_inode_, inode);
    last_inode_ = inode;
    char* at = put_inode(bytes, type, distance);
    const size_t length = name.size();
    if (length < 128) {
      *at++ = static_cast<char>(length);
    } else {
      *at++ = static_cast<char>(0x80 | (length >> 8));
      *at++ = static_cast<char>(length & 0xFF);
    }
    bytes_.append(bytes, static_cast<size_t>(at - bytes));
    bytes_.append(name);
    ++count_;
  } catch (const std::bad_alloc&) {
    lost_ = true;
  }
}

void DirectoryMemory::next_entry(std::string_view& bytes, unsigned char& type, uint64_t& inode,
                                 std::string_view& name) {
  const char* at = bytes.data();
  const auto first = static_cast<unsigned char>(*at++);
  type = first & 0x0F;
  uint64_t distance = (first >> 4) & 7;
  if (first & 0x80) {
    uint64_t rest;
    at = get_number(at, rest);
    distance |= rest << 3;
  }
  inode = unzigzag(inode, distance);
  size_t length = static_cast<unsigned char>(*at++);
  if (length >= 0x80) length = ((length & 0x7F) << 8) | static_cast<unsigned char>(*at++);
  name = std::string_view(at, length);
  bytes.remove_prefix(static_cast<size_t>(at - bytes.data()) + length);
}

DirectoryMemory::DirectoryMemory(dev_t device, size_t budget) : device_(device), budget_(budget) {}

bool DirectoryMemory::prepare(ino_t inode, const ReadingStamps& stamps, const Entries& entries,
                              Header& header, size_t& need) {
  if (!stamps.trusted || stamps.inode != inode || entries.lost_) return false;
  header.inode = inode;
  if (!nanoseconds(stamps.mtime, header.mtime) || !nanoseconds(stamps.ctime, header.ctime)) {
    return false;
  }
  if (first_mtime_.load(std::memory_order_relaxed) == kNoMtime) {
    int64_t expected = kNoMtime;
    first_mtime_.compare_exchange_strong(expected, header.mtime, std::memory_order_relaxed);
  }
  header.length = entries.bytes_.size();
  header.count = entries.count_;
  need = number_length(header.inode) +
         number_length(zigzag(static_cast<uint64_t>(first_mtime_.load(std::memory_order_relaxed)),
                              static_cast<uint64_t>(header.mtime))) +
         number_length(
             zigzag(static_cast<uint64_t>(header.mtime), static_cast<uint64_t>(header.ctime))) +
         number_length(header.length) + number_length(header.count) + header.length;
  return need <= UINT32_MAX;
}

char* DirectoryMemory::put_header(char* at, const Header& header) const {
  at = put_number(at, header.inode);
  at = put_number(at, zigzag(static_cast<uint64_t>(first_mtime_.load(std::memory_order_relaxed)),
                             static_cast<uint64_t>(header.mtime)));
  at = put_number(at,
                  zigzag(static_cast<uint64_t>(header.mtime), static_cast<uint64_t>(header.ctime)));
  at = put_number(at, header.length);
  return put_number(at, header.count);
}

const char* DirectoryMemory::header_at(uint32_t place, Header& header) const {
  const char* at = chunks_[place >> kOffsetBits].get() + (place & (kChunk - 1));
  at = get_number(at, header.inode);
  uint64_t distance;
  at = get_number(at, distance);
  header.mtime = static_cast<int64_t>(
      unzigzag(static_cast<uint64_t>(first_mtime_.load(std::memory_order_relaxed)), distance));
  at = get_number(at, distance);
  header.ctime = static_cast<int64_t>(unzigzag(static_cast<uint64_t>(header.mtime), distance));
  uint64_t length;
  at = get_number(at, length);
  header.length = static_cast<size_t>(length);
  uint64_t count;
  at = get_number(at, count);
  header.count = static_cast<size_t>(count);
  return at;
}

uint64_t DirectoryMemory::inode_at(uint32_t place) const {
  uint64_t inode;
  get_number(chunks_[place >> kOffsetBits].get() + (place & (kChunk - 1)), inode);
  return inode;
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
    chunks_.reserve(chunks_.size() + 1);
    chunk_sizes_.reserve(chunks_.size() + 1);
    handed_.reserve(chunks_.size() + 1);
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    chunk_sizes_.push_back(size);
    handed_.push_back(0);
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
  Header header;
  size_t need = 0;
  if (!memory_.prepare(inode, stamps, entries, header, need)) return;
  char* at = nullptr;
  if (need > kChunk) {
    // A directory wider than a chunk gets one of its own; the writer's
    // chunk stays for those after it.
    try {
      wide_.reserve(wide_.size() + 1);
    } catch (const std::bad_alloc&) {
      return;  // only costs a later reading
    }
    uint32_t chunk = 0;
    if (!memory_.take_chunk(need, chunk, at)) return;
    wide_.push_back(chunk);  // its one record fills it
  } else {
    if (need > left_) {
      // What this chunk holds can be found before the writer moves on.
      hand_over();
      if (!memory_.take_chunk(kChunk, chunk_, room_)) {
        left_ = 0;
        return;
      }
      left_ = kChunk;
      offset_ = 0;
    }
    at = room_;
    room_ += need;
    offset_ += need;
    left_ -= need;
    ++pending_;
  }
  std::memcpy(memory_.put_header(at, header), entries.bytes_.data(), entries.bytes_.size());
}

DirectoryMemory::Writer::~Writer() {
  hand_over();
  // What the chunk of its own has left is never written, so it takes no
  // memory: the budget has it for other writers.
  std::lock_guard<std::mutex> hold(memory_.lock_);
  memory_.used_ -= left_;
}

void DirectoryMemory::Writer::hand_over() {
  if (pending_ == 0 && wide_.empty()) return;
  {
    std::lock_guard<std::mutex> hold(memory_.lock_);
    if (pending_ != 0) memory_.hand_over_locked(chunk_, offset_, pending_);
    for (const uint32_t chunk : wide_) {
      memory_.hand_over_locked(chunk, memory_.chunk_sizes_[chunk], 1);
    }
  }
  pending_ = 0;
  wide_.clear();
}

void DirectoryMemory::hand_over_locked(uint32_t chunk, size_t end, size_t records) {
  if (sealed_ || full_) return;
  const size_t share = records * kIndexShare;
  if (used_ + share > budget_) {
    full_ = true;
    return;
  }
  used_ += share;
  handed_[chunk] = end;
  directories_ += records;
}

void DirectoryMemory::seal() {
  std::lock_guard<std::mutex> hold(lock_);
  if (sealed_) return;
  // Seven places for every five records, never full: the share each record
  // was charged.
  const size_t slots = directories_ + directories_ * 2 / 5 + 1;
  if (directories_ < UINT32_MAX / 2) {
    try {
      index_.assign(slots, 0);
      tags_.assign(slots, 0);
    } catch (const std::bad_alloc&) {
      index_.clear();
      tags_.clear();
    }
  }
  if (!index_.empty()) {
    for (size_t chunk = 0; chunk < chunks_.size(); ++chunk) {
      if (handed_[chunk] == 0) continue;
      const char* const start = chunks_[chunk].get();
      const auto first = static_cast<uint32_t>(chunk << kOffsetBits);
      for (size_t offset = 0; offset < handed_[chunk];) {
        const auto place = static_cast<uint32_t>(first | offset);
        Header header;
        const char* entries = header_at(place, header);
        size_t slot = slot_of(header.inode);
        while (index_[slot] != 0) slot = next_slot(slot);
        index_[slot] = place + 1;
        tags_[slot] = tag_of(header.inode);
        offset = static_cast<size_t>(entries - start) + header.length;
      }
    }
  }
  // Indexed before any look-up can begin.
  sealed_ = true;
}

size_t DirectoryMemory::slot_of(uint64_t inode) const {
  // Inode numbers come in runs; a multiplication spreads them, and its top
  // bits pick the place among all of them.
  const uint64_t spread = inode * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>((static_cast<unsigned __int128>(spread) * index_.size()) >> 64);
}

uint8_t DirectoryMemory::tag_of(uint64_t inode) {
  return static_cast<uint8_t>((inode * 0xC2B2AE3D27D4EB4Full) >> 56);
}

DirectoryMemory::Records DirectoryMemory::records_of(dev_t device, ino_t inode) const {
  Records records;
  if (!sealed_ || device != device_ || index_.empty()) return records;
  const uint8_t tag = tag_of(inode);
  for (size_t slot = slot_of(inode); index_[slot] != 0; slot = next_slot(slot)) {
    if (tags_[slot] != tag || inode_at(index_[slot] - 1) != inode) continue;
    if (records.count_ == 0) {
      records.memory_ = this;
      records.inode_ = inode;
      records.slot_ = slot;
      records.place_ = index_[slot] - 1;
    }
    ++records.count_;
  }
  return records;
}

void DirectoryMemory::prefetch(ino_t inode) const {
  if (!sealed_ || index_.empty()) return;
  // The index's place is read now; the record it names is only asked for,
  // so that the reads of several directories overlap.
  const size_t slot = slot_of(inode);
  const uint32_t at = index_[slot];
  if (at != 0 && tags_[slot] == tag_of(inode)) {
    __builtin_prefetch(chunks_[(at - 1) >> kOffsetBits].get() + ((at - 1) & (kChunk - 1)));
  }
}

bool DirectoryMemory::holds(dev_t device, ino_t inode) const {
  return records_of(device, inode).any();
}

bool DirectoryMemory::Records::sole_stamps(timespec& mtime, timespec& ctime) const {
  if (count_ != 1) return false;
  Header header;
  memory_->header_at(place_, header);
  mtime = from_nanoseconds(header.mtime);
  ctime = from_nanoseconds(header.ctime);
  return true;
}

bool DirectoryMemory::Records::find(const timespec& mtime, const timespec& ctime,
                                    std::string_view& bytes, size_t& entries) const {
  int64_t m;
  int64_t c;
  if (count_ == 0 || !nanoseconds(mtime, m) || !nanoseconds(ctime, c)) return false;
  const uint8_t tag = tag_of(inode_);
  size_t found = 0;
  for (size_t slot = slot_; found < count_; slot = memory_->next_slot(slot)) {
    const uint32_t at = memory_->index_[slot];
    if (at == 0) break;
    if (memory_->tags_[slot] != tag) continue;
    const uint32_t place = at - 1;
    Header header;
    const char* at_entries = memory_->header_at(place, header);
    if (header.inode != inode_) continue;
    ++found;
    if (header.mtime != m || header.ctime != c) continue;
    bytes = std::string_view(at_entries, header.length);
    entries = header.count;
    return true;
  }
  return false;
}

}  // namespace voidscan
