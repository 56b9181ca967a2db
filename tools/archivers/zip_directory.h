// The central directory of an existing ZIP file: which members it holds, with their CRC-32
// and sizes.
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
};

// The entries of the ZIP at path; nullopt when it is no ZIP file that can be read.
std::optional<std::vector<ZipEntry>> ReadZipDirectory(const std::filesystem::path& path);

// CRC-32 and size of a file's contents; nullopt when it cannot be read.
std::optional<ZipEntry> DigestFile(const std::filesystem::path& path);

}  // namespace tools
