/*
 * Checks the two CRC-16 classes against known check values and against slow bit-by-bit versions
 * kept here as the reference. The second test runs both over the same pseudo-random bytes at each
 * length from 0 to 70. Feeding the data in two pieces also checks that state carries from one
 * Update to the next.
 */
#include "archive/crc.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

namespace {

std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Check values of the two CRC-16 catalogue entries (ARC and XMODEM) over "123456789".
TEST(Crc16, CatalogueCheckValues) {
  archive::Crc16Arc arc;
  arc.Update(Bytes("123456789"));
  EXPECT_EQ(arc.value(), 0xBB3D);
  archive::Crc16Xmodem xmodem;
  xmodem.Update(Bytes("1234"));
  xmodem.Update(Bytes("56789"));
  EXPECT_EQ(xmodem.value(), 0x31C3);
}

// Bit by bit, as the polynomials define them.
uint16_t ArcBitwise(std::span<const uint8_t> bytes) {
  uint16_t crc = 0;
  for (uint8_t b : bytes) {
    // This CRC runs low bit first, so the byte enters at the low end and 0xA001 is the polynomial
    // 0x8005 with its bits reversed.
    crc ^= b;
    for (int i = 0; i < 8; ++i)
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}
uint16_t XmodemBitwise(std::span<const uint8_t> bytes) {
  uint16_t crc = 0;
  for (uint8_t b : bytes) {
    // High bit first here, so the byte enters at the top.
    crc ^= static_cast<uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i)
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

// Every length, every split into two updates: the fast paths agree with the definition.
TEST(Crc16, AgreesWithTheBitwiseDefinition) {
  std::mt19937 random(16);
  std::vector<uint8_t> bytes(70);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  for (size_t size = 0; size <= bytes.size(); ++size) {
    const std::span<const uint8_t> all(bytes.data(), size);
    // Steps of 3 put the split at every offset modulo 8 once size reaches 21.
    for (size_t split = 0; split <= size; split += 3) {
      archive::Crc16Arc arc;
      archive::Crc16Xmodem xmodem;
      arc.Update(all.first(split));
      arc.Update(all.subspan(split));
      xmodem.Update(all.first(split));
      xmodem.Update(all.subspan(split));
      ASSERT_EQ(arc.value(), ArcBitwise(all)) << size << " " << split;
      ASSERT_EQ(xmodem.value(), XmodemBitwise(all)) << size << " " << split;
    }
  }
}

}  // namespace
