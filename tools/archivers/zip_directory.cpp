#include "tools/archivers/zip_directory.h"

#include <zlib.h>

#include <algorithm>

namespace tools {
namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kEntrySignature = 0x02014B50;
constexpr size_t kEndSize = 22;
constexpr size_t kEntrySize = 46;
constexpr uint32_t kZip64EndSignature = 0x06064B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kZip64LocatorSize = 20;
constexpr uint16_t kZip64ExtraId = 0x0001;

// The data of the extra field with the id among a record's extra fields.
std::optional<std::span<const uint8_t>> ExtraField(std::span<const uint8_t> extra, uint16_t id) {
  for (size_t at = 0; extra.size() - at >= 4;) {
    const size_t length = LittleEndianAt(extra, at + 2, 2);
    if (extra.size() - at - 4 < length) return std::nullopt;
    if (LittleEndianAt(extra, at, 2) == id) return extra.subspan(at + 4, length);
    at += 4 + length;
  }
  return std::nullopt;
}

}  // namespace

uint32_t LittleEndianAt(std::span<const uint8_t> bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<size_t>(i)];
  return value;
}

uint64_t LittleEndian64At(std::span<const uint8_t> bytes, size_t at) {
  return LittleEndianAt(bytes, at, 4) | static_cast<uint64_t>(LittleEndianAt(bytes, at + 4, 4))
                                            << 32;
}

std::optional<ZipDirectory> ReadZipDirectory(std::span<const uint8_t> bytes) {
  if (bytes.size() < kEndSize) return std::nullopt;
  // The end record stands last, behind a comment of at most 65535 bytes (and zero bytes
  // that pad a stream's last block, as bsdtar writes into a pipe), right behind the
  // central directory that it describes or the ZIP64 records that do. Readers take the
  // last of its signature for it, so a comment that holds one makes a ZIP that they read
  // otherwise: no ZIP here.
  size_t used = bytes.size();
  while (used > 0 && bytes[used - 1] == 0) --used;
  const size_t lowest = used > kEndSize + 0xFFFF ? used - kEndSize - 0xFFFF : 0;
  size_t end = bytes.size() - kEndSize;
  while (LittleEndianAt(bytes, end, 4) != kEndSignature) {
    if (end <= lowest) return std::nullopt;
    --end;
  }
  const size_t comment_end = end + kEndSize + LittleEndianAt(bytes, end + 20, 2);
  if (comment_end < used || comment_end > bytes.size()) return std::nullopt;
  uint64_t count = LittleEndianAt(bytes, end + 10, 2);
  uint64_t size = LittleEndianAt(bytes, end + 12, 4);
  uint64_t at = LittleEndianAt(bytes, end + 16, 4);
  uint64_t directory_end = end;
  bool one_disk =
      LittleEndianAt(bytes, end + 4, 4) == 0 && LittleEndianAt(bytes, end + 8, 2) == count;
  if (end >= kZip64LocatorSize &&
      LittleEndianAt(bytes, end - kZip64LocatorSize, 4) == kZip64LocatorSignature) {
    // The ZIP64 end record, which the locator finds, holds the counts and places.
    const size_t locator = end - kZip64LocatorSize;
    const uint64_t record = LittleEndian64At(bytes, locator + 8);
    if (record > locator || locator - record < kZip64EndSize ||
        LittleEndianAt(bytes, record, 4) != kZip64EndSignature ||
        LittleEndian64At(bytes, record + 4) != locator - record - 12)
      return std::nullopt;
    one_disk =
        LittleEndianAt(bytes, locator + 4, 4) == 0 && LittleEndianAt(bytes, locator + 16, 4) <= 1 &&
        LittleEndianAt(bytes, record + 16, 4) == 0 && LittleEndianAt(bytes, record + 20, 4) == 0 &&
        LittleEndian64At(bytes, record + 24) == LittleEndian64At(bytes, record + 32);
    count = LittleEndian64At(bytes, record + 32);
    size = LittleEndian64At(bytes, record + 40);
    at = LittleEndian64At(bytes, record + 48);
    directory_end = record;
  }
  if (!one_disk || at > directory_end || directory_end - at != size || count > size / kEntrySize)
    return std::nullopt;
  ZipDirectory directory;
  directory.offset = at;
  directory.size = size;
  directory.comment.assign(bytes.begin() + static_cast<long>(end + kEndSize),
                           bytes.begin() + static_cast<long>(comment_end));
  std::vector<ZipEntry>& entries = directory.entries;
  entries.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    if (directory_end - at < kEntrySize || LittleEndianAt(bytes, at, 4) != kEntrySignature)
      return std::nullopt;
    const size_t name_length = LittleEndianAt(bytes, at + 28, 2);
    const size_t extra_length = LittleEndianAt(bytes, at + 30, 2);
    const size_t comment_length = LittleEndianAt(bytes, at + 32, 2);
    const uint64_t record_size = kEntrySize + name_length + extra_length + comment_length;
    if (directory_end - at < record_size) return std::nullopt;
    ZipEntry entry;
    entry.flags = static_cast<uint16_t>(LittleEndianAt(bytes, at + 8, 2));
    entry.method = static_cast<uint16_t>(LittleEndianAt(bytes, at + 10, 2));
    entry.crc32 = LittleEndianAt(bytes, at + 16, 4);
    entry.compressed_size = LittleEndianAt(bytes, at + 20, 4);
    entry.size = LittleEndianAt(bytes, at + 24, 4);
    uint64_t disk = LittleEndianAt(bytes, at + 34, 2);
    entry.local_offset = LittleEndianAt(bytes, at + 42, 4);
    entry.name.assign(bytes.begin() + static_cast<long>(at + kEntrySize),
                      bytes.begin() + static_cast<long>(at + kEntrySize + name_length));
    // A field that does not fit stands in the ZIP64 extra field, in this order.
    std::vector<std::pair<uint64_t*, int>> large;
    if (entry.size == 0xFFFFFFFF) large.emplace_back(&entry.size, 8);
    if (entry.compressed_size == 0xFFFFFFFF) large.emplace_back(&entry.compressed_size, 8);
    if (entry.local_offset == 0xFFFFFFFF) large.emplace_back(&entry.local_offset, 8);
    if (disk == 0xFFFF) large.emplace_back(&disk, 4);
    if (!large.empty()) {
      const auto field =
          ExtraField(bytes.subspan(at + kEntrySize + name_length, extra_length), kZip64ExtraId);
      size_t within = 0;
      for (auto [value, width] : large) {
        if (!field || field->size() - within < static_cast<size_t>(width)) return std::nullopt;
        *value = width == 8 ? LittleEndian64At(*field, within) : LittleEndianAt(*field, within, 4);
        within += static_cast<size_t>(width);
      }
    }
    if (disk != 0) return std::nullopt;
    entries.push_back(std::move(entry));
    at += record_size;
  }
  // Records that the count leaves out would stay out of the new directory's count.
  if (at != directory_end) return std::nullopt;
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
