#include "tools/archivers/zip_directory.h"

#include <zlib.h>

#include <algorithm>

namespace tools {
namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kEntrySignature = 0x02014B50;
constexpr size_t kEndSize = 22;
constexpr size_t kEntrySize = 46;

}  // namespace

uint32_t LittleEndianAt(std::span<const uint8_t> bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<size_t>(i)];
  return value;
}

std::optional<ZipDirectory> ReadZipDirectory(std::span<const uint8_t> bytes) {
  if (bytes.size() < kEndSize) return std::nullopt;
  // The end record stands last, behind a comment of at most 65535 bytes, and right behind
  // the central directory that it describes. Readers take the last of its signature for it,
  // so a comment that holds one makes a ZIP that they read otherwise: no ZIP here.
  const size_t lowest = bytes.size() > kEndSize + 0xFFFF ? bytes.size() - kEndSize - 0xFFFF : 0;
  size_t end = bytes.size() - kEndSize;
  auto is_end_record = [&](size_t at) {
    return at + kEndSize + LittleEndianAt(bytes, at + 20, 2) == bytes.size() &&
           static_cast<uint64_t>(LittleEndianAt(bytes, at + 16, 4)) +
                   LittleEndianAt(bytes, at + 12, 4) ==
               at;
  };
  while (LittleEndianAt(bytes, end, 4) != kEndSignature) {
    if (end == lowest) return std::nullopt;
    --end;
  }
  if (!is_end_record(end)) return std::nullopt;
  const uint32_t count = LittleEndianAt(bytes, end + 10, 2);
  const uint32_t size = LittleEndianAt(bytes, end + 12, 4);
  size_t at = LittleEndianAt(bytes, end + 16, 4);
  if (count == 0xFFFF || at == 0xFFFFFFFF || at + size > end) return std::nullopt;  // ZIP64
  ZipDirectory directory;
  directory.offset = at;
  directory.size = size;
  directory.comment.assign(bytes.begin() + static_cast<long>(end + kEndSize), bytes.end());
  std::vector<ZipEntry>& entries = directory.entries;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + kEntrySize > end || LittleEndianAt(bytes, at, 4) != kEntrySignature)
      return std::nullopt;
    const size_t name_length = LittleEndianAt(bytes, at + 28, 2);
    const size_t extra_length = LittleEndianAt(bytes, at + 30, 2);
    const size_t comment_length = LittleEndianAt(bytes, at + 32, 2);
    if (at + kEntrySize + name_length > end) return std::nullopt;
    ZipEntry entry;
    entry.flags = static_cast<uint16_t>(LittleEndianAt(bytes, at + 8, 2));
    entry.method = static_cast<uint16_t>(LittleEndianAt(bytes, at + 10, 2));
    entry.crc32 = LittleEndianAt(bytes, at + 16, 4);
    entry.compressed_size = LittleEndianAt(bytes, at + 20, 4);
    entry.size = LittleEndianAt(bytes, at + 24, 4);
    entry.local_offset = LittleEndianAt(bytes, at + 42, 4);
    entry.name.assign(bytes.begin() + static_cast<long>(at + kEntrySize),
                      bytes.begin() + static_cast<long>(at + kEntrySize + name_length));
    entries.push_back(std::move(entry));
    at += kEntrySize + name_length + extra_length + comment_length;
  }
  return directory;
}

std::optional<std::vector<ZipEntry>> ParseZipDirectory(std::span<const uint8_t> bytes) {
  auto directory = ReadZipDirectory(bytes);
  if (!directory) return std::nullopt;
  return std::move(directory->entries);
}

ZipEntry Digest(std::span<const uint8_t> contents, uint32_t crc_before) {
  ZipEntry digest;
  uLong crc = crc_before;
  // zlib takes at most 4 GB a call.
  for (size_t at = 0; at < contents.size();) {
    const size_t step = std::min<size_t>(contents.size() - at, 1u << 30);
    crc = crc32(crc, contents.data() + at, static_cast<uInt>(step));
    at += step;
  }
  digest.crc32 = static_cast<uint32_t>(crc);
  digest.size = contents.size();
  return digest;
}

}  // namespace tools
