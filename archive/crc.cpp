/*
 * Computes both CRCs with look-up tables built at compile time. Each Update resumes from value_,
 * takes sixteen bytes per step while it can and finishes the rest singly, so the result does not
 * depend on how the data is split between calls. The two variants mirror each other: one shifts
 * right and meets data at its low byte, the other shifts left and meets it at its high byte.
 */
#include "archive/crc.h"

#include <array>

namespace archive {
namespace {

// Slicing by 16: table k gives the CRC of a byte followed by k zero bytes, so that sixteen
// bytes take one step of sixteen independent look-ups.
constexpr size_t kSlice = 16;
using Tables = std::array<std::array<uint16_t, 256>, kSlice>;

constexpr Tables MakeReflectedTables(uint16_t poly) {
  Tables t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ poly) : c >> 1;
    t[0][i] = c;
  }
  // Each table pushes the one before it through one more zero byte, so they must be filled in
  // rising order of k.
  for (size_t k = 1; k < kSlice; ++k)
    for (unsigned i = 0; i < 256; ++i)
      t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
  return t;
}

constexpr Tables MakeTables(uint16_t poly) {
  Tables t{};
  for (unsigned i = 0; i < 256; ++i) {
    // The byte enters at the top: for 1, seven shifts turn 0100h into 8000h, and the eighth drops
    // that bit and leaves 1021h.
    uint16_t c = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit)
      c = (c & 0x8000) ? static_cast<uint16_t>((c << 1) ^ poly) : static_cast<uint16_t>(c << 1);
    t[0][i] = c;
  }
  for (size_t k = 1; k < kSlice; ++k)
    for (unsigned i = 0; i < 256; ++i)
      t[k][i] = static_cast<uint16_t>((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
  return t;
}

constexpr Tables kArc = MakeReflectedTables(0xA001);
constexpr Tables kXmodem = MakeTables(0x1021);

}  // namespace

void Crc16Arc::Update(std::span<const uint8_t> bytes) {
  uint16_t crc = value_;
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  for (; n >= kSlice; n -= kSlice, p += kSlice) {
    // Only the first two bytes mix with the old CRC, since its 16 bits are used up after them.
    // p[0] has fifteen bytes after it, hence table 15.
    const unsigned a = (crc ^ p[0]) & 0xFF, b = ((crc >> 8) ^ p[1]) & 0xFF;
    crc = kArc[15][a] ^ kArc[14][b] ^ kArc[13][p[2]] ^ kArc[12][p[3]] ^ kArc[11][p[4]] ^
          kArc[10][p[5]] ^ kArc[9][p[6]] ^ kArc[8][p[7]] ^ kArc[7][p[8]] ^ kArc[6][p[9]] ^
          kArc[5][p[10]] ^ kArc[4][p[11]] ^ kArc[3][p[12]] ^ kArc[2][p[13]] ^ kArc[1][p[14]] ^
          kArc[0][p[15]];
  }
  for (; n > 0; --n, ++p) crc = static_cast<uint16_t>((crc >> 8) ^ kArc[0][(crc ^ *p) & 0xFF]);
  value_ = crc;
}

void Crc16Xmodem::Update(std::span<const uint8_t> bytes) {
  uint16_t crc = value_;
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  for (; n >= kSlice; n -= kSlice, p += kSlice) {
    // Here the high byte of the CRC meets the first data byte, the reverse of the reflected
    // variant.
    const unsigned a = ((crc >> 8) ^ p[0]) & 0xFF, b = (crc ^ p[1]) & 0xFF;
    crc = kXmodem[15][a] ^ kXmodem[14][b] ^ kXmodem[13][p[2]] ^ kXmodem[12][p[3]] ^
          kXmodem[11][p[4]] ^ kXmodem[10][p[5]] ^ kXmodem[9][p[6]] ^ kXmodem[8][p[7]] ^
          kXmodem[7][p[8]] ^ kXmodem[6][p[9]] ^ kXmodem[5][p[10]] ^ kXmodem[4][p[11]] ^
          kXmodem[3][p[12]] ^ kXmodem[2][p[13]] ^ kXmodem[1][p[14]] ^ kXmodem[0][p[15]];
  }
  for (; n > 0; --n, ++p)
    crc = static_cast<uint16_t>((crc << 8) ^ kXmodem[0][((crc >> 8) ^ *p) & 0xFF]);
  value_ = crc;
}

}  // namespace archive
