// Reads a member's packed bytes as a stream of bits, first bit = least significant bit of
// each byte. It never reads past the end of its stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "archive/byte_source.h"

namespace archive {

class LsbBitReader {
 public:
  explicit LsbBitReader(ByteStream& data) : data_(data) {}

  // The next `count` bits (at most 32) without taking them; bits past the end read as 0.
  uint32_t Peek(int count) {
    if (held_ < count) Refill();
    return static_cast<uint32_t>(bits_ & ((uint64_t{1} << count) - 1));
  }
  // Takes `count` bits; false when fewer are left (then nothing is taken).
  bool Skip(int count) {
    if (held_ < count) Refill();
    if (held_ < count) return false;
    bits_ >>= count;
    held_ -= count;
    return true;
  }
  bool Read(int count, uint32_t& value) {
    value = Peek(count);
    return Skip(count);
  }

 private:
  // Takes whole bytes while they fit: eight in one load when the stream's buffer has them
  // at hand, else from it a run at a time.
  void Refill() {
    const auto ahead = data_.Ahead();
    if (ahead.size() >= 8) {
      uint64_t word;
      std::memcpy(&word, ahead.data(), sizeof word);
      const int take = (63 - held_) / 8;
      bits_ |= (word & ((uint64_t{1} << (8 * take)) - 1)) << held_;
      held_ += 8 * take;
      data_.Advance(static_cast<size_t>(take));
      return;
    }
    RefillSlowly();
  }

  void RefillSlowly() {
    while (held_ <= 56) {
      const auto bytes = data_.Take(static_cast<size_t>((64 - held_) / 8));
      if (bytes.empty()) return;
      for (const uint8_t byte : bytes) {
        bits_ |= uint64_t{byte} << held_;
        held_ += 8;
      }
    }
  }

  ByteStream& data_;
  uint64_t bits_ = 0;
  int held_ = 0;
};

}  // namespace archive
