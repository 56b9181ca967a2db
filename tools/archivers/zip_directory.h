// The central directory of an existing ZIP file: which members it holds, with their CRC-32,
// sizes, methods and places.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tools {

struct ZipEntry {
  std::string name;
  uint32_t crc32 = 0;
  uint64_t size = 0;
  uint16_t method = 0;  // 0 stored, 8 deflated
  uint64_t compressed_size = 0;
  uint64_t local_offset = 0;  // of the member's local header
};

// The bytes of a file; nullopt when it cannot be read.
std::optional<std::vector<uint8_t>> ReadFileBytes(const std::filesystem::path& path);

// The little-endian number of `width` bytes at `at` of a ZIP's bytes.
uint32_t LittleEndianAt(const std::vector<uint8_t>& bytes, size_t at, int width);

// The entries of the ZIP at path; nullopt when it is no ZIP file that can be read.
std::optional<std::vector<ZipEntry>> ReadZipDirectory(const std::filesystem::path& path);
// The same for the bytes of a ZIP file.
std::optional<std::vector<ZipEntry>> ParseZipDirectory(const std::vector<uint8_t>& bytes);

// CRC-32 and size of a file's contents; nullopt when it cannot be read.
std::optional<ZipEntry> DigestFile(const std::filesystem::path& path);

}  // namespace tools
