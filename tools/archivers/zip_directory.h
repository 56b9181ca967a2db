// The central directory of an existing ZIP file, ZIP64 records too: which members it holds,
// with their CRC-32, sizes, methods and places.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/archivers/zip_io.h"

namespace tools {

struct ZipEntry {
  std::string name;
  uint32_t crc32 = 0;
  uint64_t size = 0;
  uint16_t method = 0;  // 0 stored, 8 deflated
  uint64_t compressed_size = 0;
  uint64_t local_offset = 0;  // of the member's local header
  uint16_t flags = 0;         // general purpose bits: 0 encrypted, 3 sizes behind the data
};

inline constexpr uint16_t kEncryptedFlag = 1 << 0;

// The little-endian number of `width` bytes at `at` of a ZIP's bytes.
uint32_t LittleEndianAt(std::span<const uint8_t> bytes, size_t at, int width);
uint64_t LittleEndian64At(std::span<const uint8_t> bytes, size_t at);

struct ZipDirectory {
  std::vector<ZipEntry> entries;
  // The central directory's place: the members' local records lie before it.
  uint64_t offset = 0;
  uint64_t size = 0;
  std::vector<uint8_t> comment;  // of the ZIP file
};

// The central directory of a ZIP file's bytes; nullopt when they are no ZIP file that can be
// read.
std::optional<ZipDirectory> ReadZipDirectory(std::span<const uint8_t> bytes);
// The same from a ZIP file, of which it reads the directory and the records behind it.
std::optional<ZipDirectory> ReadZipDirectory(const ByteSource& source);
// Its entries alone.
std::optional<std::vector<ZipEntry>> ParseZipDirectory(std::span<const uint8_t> bytes);

// CRC-32 and size of a file's contents, as its member would hold them; from a CRC-32 of
// bytes before them, when given.
ZipEntry Digest(std::span<const uint8_t> contents, uint32_t crc_before = 0);

}  // namespace tools
