#include "tools/archivers/zip_directory.h"

#include <algorithm>
#include <vector>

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

namespace {

// The directory from `window`, the file's bytes from `base` on, of a file of `used` bytes
// before the zero bytes that end it; nullopt when there is none, or when the window must
// begin lower, at `wanted`.
std::optional<ZipDirectory> ReadWindow(std::span<const uint8_t> window, uint64_t base,
                                       uint64_t file_size, uint64_t used, uint64_t& wanted) {
  // Places in the file, read from its bytes at places in the file.
  auto at16 = [&](uint64_t place) { return LittleEndianAt(window, place - base, 2); };
  auto at32 = [&](uint64_t place) { return LittleEndianAt(window, place - base, 4); };
  auto at64 = [&](uint64_t place) { return LittleEndian64At(window, place - base); };
  const uint64_t top = base + window.size();
  if (top < kEndSize) return std::nullopt;
  const uint64_t lowest = used > kEndSize + 0xFFFF ? used - kEndSize - 0xFFFF : 0;
  uint64_t end = top - kEndSize;
  while (at32(end) != kEndSignature) {
    if (end <= lowest || end <= base) return std::nullopt;
    --end;
  }
  const uint64_t comment_end = end + kEndSize + at16(end + 20);
  if (comment_end < used || comment_end > file_size || comment_end > top) return std::nullopt;
  uint64_t count = at16(end + 10);
  uint64_t size = at32(end + 12);
  uint64_t at = at32(end + 16);
  uint64_t directory_end = end;
  bool one_disk = at32(end + 4) == 0 && at16(end + 8) == count;
  if (end >= kZip64LocatorSize && end - kZip64LocatorSize >= base &&
      at32(end - kZip64LocatorSize) == kZip64LocatorSignature) {
    // The ZIP64 end record, which the locator finds, holds the counts and places.
    const uint64_t locator = end - kZip64LocatorSize;
    const uint64_t record = at64(locator + 8);
    if (record > locator || locator - record < kZip64EndSize) return std::nullopt;
    if (record < base) {
      wanted = record;
      return std::nullopt;
    }
    if (at32(record) != kZip64EndSignature || at64(record + 4) != locator - record - 12)
      return std::nullopt;
    one_disk = at32(locator + 4) == 0 && at32(locator + 16) <= 1 && at32(record + 16) == 0 &&
               at32(record + 20) == 0 && at64(record + 24) == at64(record + 32);
    count = at64(record + 32);
    size = at64(record + 40);
    at = at64(record + 48);
    directory_end = record;
  }
  if (!one_disk || at > directory_end || directory_end - at != size || count > size / kEntrySize)
    return std::nullopt;
  if (at < base) {
    wanted = at;
    return std::nullopt;
  }
  ZipDirectory directory;
  directory.offset = at;
  directory.size = size;
  directory.comment.assign(window.begin() + static_cast<long>(end + kEndSize - base),
                           window.begin() + static_cast<long>(comment_end - base));
  std::vector<ZipEntry>& entries = directory.entries;
  entries.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    if (directory_end - at < kEntrySize || at32(at) != kEntrySignature) return std::nullopt;
    const size_t name_length = at16(at + 28);
    const size_t extra_length = at16(at + 30);
    const size_t comment_length = at16(at + 32);
    const uint64_t record_size = kEntrySize + name_length + extra_length + comment_length;
    if (directory_end - at < record_size) return std::nullopt;
    ZipEntry entry;
    entry.flags = static_cast<uint16_t>(at16(at + 8));
    entry.method = static_cast<uint16_t>(at16(at + 10));
    entry.crc32 = at32(at + 16);
    entry.compressed_size = at32(at + 20);
    entry.size = at32(at + 24);
    uint64_t disk = at16(at + 34);
    entry.local_offset = at32(at + 42);
    const auto name_at = window.begin() + static_cast<long>(at + kEntrySize - base);
    entry.name.assign(name_at, name_at + static_cast<long>(name_length));
    // A field that does not fit stands in the ZIP64 extra field, in this order.
    std::vector<std::pair<uint64_t*, int>> large;
    if (entry.size == 0xFFFFFFFF) large.emplace_back(&entry.size, 8);
    if (entry.compressed_size == 0xFFFFFFFF) large.emplace_back(&entry.compressed_size, 8);
    if (entry.local_offset == 0xFFFFFFFF) large.emplace_back(&entry.local_offset, 8);
    if (disk == 0xFFFF) large.emplace_back(&disk, 4);
    if (!large.empty()) {
      const auto field = ExtraField(
          window.subspan(at + kEntrySize + name_length - base, extra_length), kZip64ExtraId);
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

}  // namespace

std::optional<ZipDirectory> ReadZipDirectory(const ByteSource& source) {
  const uint64_t file_size = source.size();
  if (file_size < kEndSize) return std::nullopt;
  // The end record stands last, behind a comment of at most 65535 bytes (and zero bytes
  // that pad a stream's last block, as bsdtar writes into a pipe), right behind the
  // central directory that it describes or the ZIP64 records that do. Readers take the
  // last of its signature for it, so a comment that holds one makes a ZIP that they read
  // otherwise: no ZIP here.
  uint64_t used = file_size;
  std::vector<uint8_t> piece;
  uint64_t piece_at = file_size;
  while (used > 0) {
    const uint64_t step = std::min<uint64_t>(used, 65536);
    piece.resize(static_cast<size_t>(step));
    piece_at = used - step;
    if (source.Read(piece_at, piece)) return std::nullopt;
    const auto last = std::find_if(piece.rbegin(), piece.rend(), [](uint8_t b) { return b != 0; });
    used -= static_cast<uint64_t>(last - piece.rbegin());
    if (last != piece.rend()) break;
  }
  // What a comment of zero bytes may take of the padding, and no more of it.
  const uint64_t top = std::min(file_size, used + kEndSize + 0xFFFF);
  const uint64_t lowest = used > kEndSize + 0xFFFF ? used - kEndSize - 0xFFFF : 0;
  uint64_t base = lowest > kZip64LocatorSize ? lowest - kZip64LocatorSize : 0;
  // The end records first, then the ZIP64 end record where they lead to one, then the
  // directory.
  std::vector<uint8_t> window;
  for (int pass = 0; pass < 3; ++pass) {
    std::span<const uint8_t> bytes;
    if (base >= piece_at && top <= piece_at + piece.size()) {
      // Read already: a small ZIP is read once.
      bytes = std::span<const uint8_t>(piece).subspan(static_cast<size_t>(base - piece_at),
                                                      static_cast<size_t>(top - base));
    } else {
      window.resize(static_cast<size_t>(top - base));
      if (source.Read(base, window)) return std::nullopt;
      bytes = window;
    }
    uint64_t wanted = base;
    auto directory = ReadWindow(bytes, base, file_size, used, wanted);
    if (directory || wanted >= base) return directory;
    base = wanted;
  }
  return std::nullopt;
}

std::optional<ZipDirectory> ReadZipDirectory(std::span<const uint8_t> bytes) {
  return ReadZipDirectory(SpanSource(bytes));
}

std::optional<std::vector<ZipEntry>> ParseZipDirectory(std::span<const uint8_t> bytes) {
  auto directory = ReadZipDirectory(bytes);
  if (!directory) return std::nullopt;
  return std::move(directory->entries);
}

ZipEntry Digest(std::span<const uint8_t> contents, uint32_t crc_before) {
  ZipEntry digest;
  digest.crc32 = Crc32(contents, crc_before);
  digest.size = contents.size();
  return digest;
}

}  // namespace tools
