#include "archive/crc.h"

#include <gtest/gtest.h>

#include <string_view>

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

}  // namespace
