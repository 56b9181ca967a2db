#include "tools/archivers/zip_check.h"

#include <zlib.h>

#include <vector>

#include "machine/plain_file.h"
#include "tools/archivers/zip_directory.h"

namespace tools {
namespace {

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr size_t kLocalSize = 30;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;

struct Decoded {
  uint32_t crc32 = 0;
  uint64_t size = 0;
};

// Inflates raw deflate data, counting and checking what comes out.
std::optional<Decoded> Inflate(const uint8_t* data, size_t size) {
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  Decoded decoded{static_cast<uint32_t>(crc32(0L, Z_NULL, 0)), 0};
  uint8_t out[65536];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = out;
    stream.avail_out = sizeof out;
    status = inflate(&stream, Z_NO_FLUSH);
    const size_t got = sizeof out - stream.avail_out;
    decoded.crc32 = static_cast<uint32_t>(crc32(decoded.crc32, out, static_cast<uInt>(got)));
    decoded.size += got;
    if (status == Z_BUF_ERROR && got > 0) status = Z_OK;  // more output to come
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return decoded;
}

std::optional<std::string> MemberFault(std::span<const uint8_t> bytes, const ZipEntry& entry) {
  const size_t at = entry.local_offset;
  if (at + kLocalSize > bytes.size() || LittleEndianAt(bytes, at, 4) != kLocalSignature)
    return "no local header";
  const size_t data =
      at + kLocalSize + LittleEndianAt(bytes, at + 26, 2) + LittleEndianAt(bytes, at + 28, 2);
  if (data > bytes.size() || entry.compressed_size > bytes.size() - data) return "truncated";
  std::optional<Decoded> decoded;
  if (entry.method == kStored) {
    decoded = Decoded{static_cast<uint32_t>(
                          crc32(0L, bytes.data() + data, static_cast<uInt>(entry.compressed_size))),
                      entry.compressed_size};
  } else if (entry.method == kDeflated) {
    decoded = Inflate(bytes.data() + data, entry.compressed_size);
    if (!decoded) return "bad deflated data";
  } else {
    return "unknown method " + std::to_string(entry.method);
  }
  if (decoded->size != entry.size) return "wrong size";
  if (decoded->crc32 != entry.crc32) return "bad CRC";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ZipFault(std::span<const uint8_t> bytes) {
  const auto entries = ParseZipDirectory(bytes);
  if (!entries) return "no ZIP directory that can be read";
  for (const ZipEntry& entry : *entries)
    if (const auto fault = MemberFault(bytes, entry)) return entry.name + ": " + *fault;
  return std::nullopt;
}

std::optional<std::string> ZipFault(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  if (machine::ReadPlainFile(path, bytes)) return "cannot be read";
  return ZipFault(bytes);
}

}  // namespace tools
