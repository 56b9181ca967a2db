// MDCD archives built for the tests around real member data: no real MDCD file is known.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "archive/crc.h"
#include "archive/zoo.h"
#include "tests/archive/fixture_bytes.h"
#include "tests/archive/recording_sink.h"

namespace mdcd_test {

// One member as MDCD lays it out: a 122-byte header (54 without the path field), then data.
struct MdcdMember {
  std::string name;
  std::string path = "C:\\WORK\\";
  uint8_t method = 0;
  std::vector<uint8_t> data;  // packed bytes
  uint32_t original_size = 0;
  uint16_t crc = 0;
  // 0x1A4C splits into 13 years after 1980, month 2 and day 12.
  uint16_t date = 0x1A4C;  // 1993-02-12
  uint16_t time = 0x6B2E;  // 13:25:28
  uint8_t header_type = 1;
  uint16_t header_size = 122;
};

// Overwrites bytes in place, lowest first, and never grows b, so at + bytes must not pass its end.
inline void PutLe(std::vector<uint8_t>& b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The sizes come from the fields as given, so a test can state an original_size or crc that the
// data does not match. The name must fit the 12 bytes from 42 to 53, and in a 122-byte header the
// path has 67 bytes, from 55 to 121.
inline std::vector<uint8_t> Pack(const MdcdMember& m) {
  std::vector<uint8_t> b(m.header_size, 0);
  b[0] = 'M', b[1] = 'D', b[2] = 'm', b[3] = 'd';
  b[4] = 0x0A;
  b[5] = m.header_type;
  PutLe(b, 6, m.header_size, 2);
  b[24] = m.method;
  PutLe(b, 25, m.original_size, 4);
  PutLe(b, 29, m.data.size(), 4);
  PutLe(b, 33, 0x20, 2);
  PutLe(b, 35, m.time, 2);
  PutLe(b, 37, m.date, 2);
  PutLe(b, 39, m.crc, 2);
  b[41] = static_cast<uint8_t>(m.name.size());
  std::copy(m.name.begin(), m.name.end(), b.begin() + 42);
  // A 54-byte header ends just before the path's length byte, so writing it would run past the
  // buffer.
  if (m.header_size > 54) {
    b[54] = static_cast<uint8_t>(m.path.size());
    std::copy(m.path.begin(), m.path.end(), b.begin() + 55);
  }
  b.insert(b.end(), m.data.begin(), m.data.end());
  return b;
}

inline std::vector<uint8_t> Archive(const std::vector<MdcdMember>& members) {
  std::vector<uint8_t> out;
  for (const auto& m : members) {
    std::vector<uint8_t> one = Pack(m);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

inline uint16_t Xmodem(std::span<const uint8_t> bytes) {
  archive::Crc16Xmodem crc;
  crc.Update(bytes);
  return crc.value();
}

// A real ZOO member: its packed data, and what the ZOO reader made of it.
struct ZooMember {
  std::vector<uint8_t> packed;
  archive_test::RecordedMember decoded;
};

// Reads the archive twice: ReadZoo supplies the decoded member, and the offset and size in the
// first directory entry locate its packed bytes.
inline ZooMember FirstZooMember(const char* fixture) {
  std::vector<uint8_t> zoo = archive_test::ReadFixture(fixture);
  archive_test::RecordingSink sink;
  EXPECT_TRUE(archive::ReadZoo(zoo, sink).ok);
  const size_t entry = archive_test::Le32(zoo, 24);
  const size_t offset = archive_test::Le32(zoo, entry + 10),
               size = archive_test::Le32(zoo, entry + 24);
  // The packed bytes are copied out because zoo dies with this call; at(0) throws if the reader
  // reported no member.
  return {{zoo.begin() + offset, zoo.begin() + offset + size}, sink.members.at(0)};
}

inline MdcdMember FromZoo(const ZooMember& z, std::string name) {
  MdcdMember m;
  m.name = std::move(name);
  // Anything but "LZW" is labelled 0, the same value as the default.
  m.method = z.decoded.info.method == "LZW" ? 1 : 0;
  m.data = z.packed;
  m.original_size = static_cast<uint32_t>(z.decoded.bytes.size());
  // Computed afresh over the decoded bytes, as ZOO's stored CRC is the ARC kind and this header
  // takes the XMODEM one.
  m.crc = Xmodem(z.decoded.bytes);
  m.date = z.decoded.info.dos_date;
  m.time = z.decoded.info.dos_time;
  return m;
}

}  // namespace mdcd_test
