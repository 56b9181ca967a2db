// Reading fixture archives and little-endian fields in the archive tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace archive_test {

// A file that can't be opened gives an empty vector, not an error, so the field reads that follow
// have nothing to index.
inline std::vector<uint8_t> ReadFixture(const std::string& relative) {
  std::ifstream in(std::string(VORT_FIXTURES) + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline uint16_t Le16(std::span<const uint8_t> b, size_t at) {
  // Unchecked: at + 1 must lie inside b. Bytes 34 12 give 0x1234.
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

inline uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  // Widened before the shift, since a high half of 0x8000 or more would not fit in a signed int.
  return static_cast<uint32_t>(Le16(b, at)) | static_cast<uint32_t>(Le16(b, at + 2)) << 16;
}

}  // namespace archive_test
