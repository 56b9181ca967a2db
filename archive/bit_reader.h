// Reads a member's packed bytes as a stream of bits, first bit = least significant bit of
// each byte. It never reads past the end of its stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "archive/byte_source.h"

namespace archive {

// Bits read ahead of a stream, least significant bit first; bits above `held` are zero.
// Held by value, so that a decoding loop can keep them in registers.
struct LsbBits {
  uint64_t bits = 0;
  int held = 0;
};

// Takes whole bytes while they fit, from the stream's buffer a run at a time: up to 57 bits
// or more, or the end of the stream.
[[gnu::noinline]] inline LsbBits FillLsbSlowly(ByteStream& data, LsbBits b) {
  while (b.held <= 56) {
    const auto bytes = data.Take(static_cast<size_t>((64 - b.held) / 8));
    if (bytes.empty()) break;
    for (const uint8_t byte : bytes) {
      b.bits |= uint64_t{byte} << b.held;
      b.held += 8;
    }
  }
  return b;
}

// Takes whole bytes while they fit: eight in one load when the stream's buffer has them at
// hand.
[[gnu::always_inline]] inline LsbBits FillLsb(ByteStream& data, LsbBits b) {
  const auto ahead = data.Ahead();
  if (ahead.size() < 8) return FillLsbSlowly(data, b);
  uint64_t word;
  std::memcpy(&word, ahead.data(), sizeof word);
  const int take = (63 - b.held) / 8;
  b.bits |= (word & ((uint64_t{1} << (8 * take)) - 1)) << b.held;
  b.held += 8 * take;
  data.Advance(static_cast<size_t>(take));
  return b;
}

class LsbBitReader {
 public:
  explicit LsbBitReader(ByteStream& data) : data_(data) {}

  // The next `count` bits (at most 32) without taking them; bits past the end read as 0.
  uint32_t Peek(int count) {
    if (b_.held < count) b_ = FillLsb(data_, b_);
    return static_cast<uint32_t>(b_.bits & ((uint64_t{1} << count) - 1));
  }
  // Takes `count` bits; false when fewer are left (then nothing is taken).
  bool Skip(int count) {
    if (b_.held < count) b_ = FillLsb(data_, b_);
    if (b_.held < count) return false;
    b_.bits >>= count;
    b_.held -= count;
    return true;
  }
  bool Read(int count, uint32_t& value) {
    value = Peek(count);
    return Skip(count);
  }

 private:
  ByteStream& data_;
  LsbBits b_;
};

}  // namespace archive
