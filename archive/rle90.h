// ARC's run-length coding (packed, and the second stage of squeezed, crunched and crushed):
// 90h n repeats the byte before it until there are n copies in all; 90h 00 stands for a
// literal 90h, which does not become the byte that a later run repeats.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "archive/byte_out.h"

namespace archive {

class Rle90Expander final : public ByteOut {
 public:
  explicit Rle90Expander(ByteOut& next) : next_(next) {}
  bool Put(std::span<const uint8_t> coded) override;
  // Hands on what is buffered; false when the receiver refused bytes.
  bool Finish() { return Flush(); }

 private:
  bool Flush();
  bool Append(uint8_t byte, size_t copies);

  ByteOut& next_;
  std::array<uint8_t, 8192> buffer_{};
  size_t used_ = 0;
  uint8_t last_ = 0;
  bool after_marker_ = false;
  bool refused_ = false;
};

}  // namespace archive
