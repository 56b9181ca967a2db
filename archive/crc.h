// CRC-16 variants of the old DOS archivers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace archive {

// CRC-16 of ARC, PAK and ZOO: polynomial 0xA001 (reflected 0x8005), initial value 0.
class Crc16Arc {
 public:
  void Update(std::span<const uint8_t> bytes);
  uint16_t value() const { return value_; }

 private:
  uint16_t value_ = 0;
};

// CRC-16/XMODEM of MDCD: polynomial 0x1021, not reflected, initial value 0.
class Crc16Xmodem {
 public:
  void Update(std::span<const uint8_t> bytes);
  uint16_t value() const { return value_; }

 private:
  uint16_t value_ = 0;
};

}  // namespace archive
