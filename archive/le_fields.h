// Little-endian fields of archive headers. Callers check that the bytes are there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace archive {

inline uint16_t Le16At(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

inline uint32_t Le32At(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(Le16At(b, at)) | static_cast<uint32_t>(Le16At(b, at + 2)) << 16;
}

// Text of a fixed-size field, up to its first NUL.
inline std::string TextField(std::span<const uint8_t> b, size_t at, size_t size) {
  std::string s(reinterpret_cast<const char*>(b.data() + at), size);
  return s.substr(0, s.find('\0'));
}

}  // namespace archive
