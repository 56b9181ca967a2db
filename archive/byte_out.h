// Where decoders deliver their bytes, and the member output that bounds and checks them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "archive/crc.h"
#include "archive/member.h"

namespace archive {

// Takes a decoder's output in order. Put returns false once the receiver refuses more bytes
// (a limit was reached); the decoder must then stop.
class ByteOut {
 public:
  virtual ~ByteOut() = default;
  virtual bool Put(std::span<const uint8_t> bytes) = 0;
};

// Collects single bytes and hands them on in chunks.
class BufferedOut {
 public:
  explicit BufferedOut(ByteOut& next) : next_(next) {}
  bool Push(uint8_t byte) {
    buffer_[used_++] = byte;
    return used_ < buffer_.size() || Flush();
  }
  bool Flush() {
    const bool accepted = next_.Put({buffer_.data(), used_});
    used_ = 0;
    return accepted;
  }

 private:
  ByteOut& next_;
  std::array<uint8_t, 4096> buffer_{};
  size_t used_ = 0;
};

enum class CrcKind { kArc, kXmodem };

// A member's bytes on their way to the sink: never more than `limit` of them, with their
// CRC-16 (of ARC, PAK and ZOO, or of MDCD) and count kept for the checks at the end.
class MemberOutput final : public ByteOut {
 public:
  MemberOutput(MemberSink& sink, uint64_t limit, CrcKind kind)
      : sink_(sink), limit_(limit), kind_(kind) {}
  bool Put(std::span<const uint8_t> bytes) override;
  uint64_t count() const { return count_; }
  uint16_t crc() const { return kind_ == CrcKind::kArc ? arc_.value() : xmodem_.value(); }
  // True when a decoder tried to deliver more than the limit.
  bool overflowed() const { return overflowed_; }

 private:
  MemberSink& sink_;
  uint64_t limit_;
  CrcKind kind_;
  uint64_t count_ = 0;
  Crc16Arc arc_;
  Crc16Xmodem xmodem_;
  bool overflowed_ = false;
};

}  // namespace archive
