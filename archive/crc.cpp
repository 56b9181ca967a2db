#include "archive/crc.h"

#include <array>

namespace archive {
namespace {

constexpr std::array<uint16_t, 256> MakeReflectedTable(uint16_t poly) {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ poly) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint16_t, 256> MakeTable(uint16_t poly) {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit)
      c = (c & 0x8000) ? static_cast<uint16_t>((c << 1) ^ poly) : static_cast<uint16_t>(c << 1);
    table[i] = c;
  }
  return table;
}

constexpr auto kArcTable = MakeReflectedTable(0xA001);
constexpr auto kXmodemTable = MakeTable(0x1021);

}  // namespace

void Crc16Arc::Update(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) value_ = static_cast<uint16_t>((value_ >> 8) ^ kArcTable[(value_ ^ b) & 0xFF]);
}

void Crc16Xmodem::Update(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes)
    value_ = static_cast<uint16_t>((value_ << 8) ^ kXmodemTable[((value_ >> 8) ^ b) & 0xFF]);
}

}  // namespace archive
