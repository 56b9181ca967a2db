#include "archive/crunch_static.h"

#include <algorithm>
#include <array>
#include <vector>

namespace archive {

namespace {

constexpr size_t kTableSize = 4096;
constexpr uint16_t kNoPrefix = 0xFFFF;
constexpr size_t kCollisionSkip = 101;

struct Entry {
  uint16_t prefix = kNoPrefix;
  uint16_t next = 0;  // the slot that took the string colliding with this one; 0 if none
  uint8_t byte = 0;
  bool used = false;
};

class StaticTable {
 public:
  explicit StaticTable(CrunchHash hash) : hash_(hash), entries_(kTableSize) {
    for (unsigned byte = 0; byte < 256; ++byte) Add(kNoPrefix, static_cast<uint8_t>(byte));
    free_ = kTableSize - 256;
  }
  const Entry& operator[](size_t code) const { return entries_[code]; }

  void AddIfRoom(uint16_t prefix, uint8_t byte) {
    if (free_ == 0) return;
    --free_;
    Add(prefix, byte);
  }

 private:
  size_t Slot(uint16_t prefix, uint8_t byte) const {
    const uint32_t key = (uint32_t{prefix} + byte) & 0xFFFF;
    if (hash_ == CrunchHash::kMultiply) return (key * 15073u) & 0xFFF;
    const uint32_t square = (key | 0x800) * (key | 0x800);
    return (square >> 6) & 0xFFF;
  }
  // A taken slot passes the string along its collision chain, then to the first free slot
  // from 101 past the chain's end.
  void Add(uint16_t prefix, uint8_t byte) {
    size_t slot = Slot(prefix, byte);
    if (entries_[slot].used) {
      while (entries_[slot].next != 0) slot = entries_[slot].next;
      size_t free_slot = (slot + kCollisionSkip) % kTableSize;
      while (entries_[free_slot].used) free_slot = (free_slot + 1) % kTableSize;
      entries_[slot].next = static_cast<uint16_t>(free_slot);
      slot = free_slot;
    }
    entries_[slot] = Entry{prefix, 0, byte, true};
  }

  CrunchHash hash_;
  std::vector<Entry> entries_;
  size_t free_ = 0;
};

// Codes are 12 bits, most significant first: two codes in three bytes.
class Code12Reader {
 public:
  explicit Code12Reader(ByteStream& data) : data_(data) {}
  // False when fewer than 12 bits are left.
  bool Next(uint16_t& code) {
    uint8_t byte = 0;
    while (held_ < 12) {
      if (!data_.Next(byte)) return false;
      bits_ = (bits_ << 8) | byte;
      held_ += 8;
    }
    held_ -= 12;
    code = static_cast<uint16_t>((bits_ >> held_) & 0xFFF);
    return true;
  }

 private:
  ByteStream& data_;
  uint32_t bits_ = 0;
  int held_ = 0;
};

}  // namespace

std::string UncrunchStatic(ByteStream& packed, CrunchHash hash, ByteOut& out) {
  StaticTable table(hash);
  Code12Reader codes(packed);
  uint16_t last_code = 0;
  if (!codes.Next(last_code)) return {};
  uint8_t last_first = table[last_code].byte;
  if (!out.Put({&last_first, 1})) return "output refused";

  std::array<uint8_t, kTableSize + 1> stack{};
  uint16_t code = 0;
  while (codes.Next(code)) {
    size_t depth = 0;
    size_t at = code;
    if (!table[at].used) {  // the string being defined: the last one plus its first byte
      at = last_code;
      stack[depth++] = last_first;
    }
    while (table[at].prefix != kNoPrefix) {
      if (depth == kTableSize) return "string chain loops at code " + std::to_string(code);
      stack[depth++] = table[at].byte;
      at = table[at].prefix;
    }
    const uint8_t first = table[at].byte;
    stack[depth++] = first;
    table.AddIfRoom(last_code, first);
    last_code = code;
    last_first = first;
    std::reverse(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(depth));
    if (!out.Put({stack.data(), depth})) return "output refused";
  }
  return {};
}

}  // namespace archive
