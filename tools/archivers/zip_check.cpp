#include "tools/archivers/zip_check.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "machine/plain_file.h"
#include "tools/archivers/zip_directory.h"

namespace tools {
namespace {

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr size_t kLocalSize = 30;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;

// Takes each piece of a member's decoded bytes; false stops the decoding.
using Sink = std::function<bool(std::span<const uint8_t>)>;

// Inflates raw deflate data into the sink; false when it is damaged or the sink stopped.
bool Inflate(std::span<const uint8_t> data, const Sink& sink) {
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  std::vector<uint8_t> out(65536);
  size_t fed = 0;
  int status = Z_OK;
  bool taken = true;
  while (status == Z_OK && taken) {
    if (stream.avail_in == 0 && fed < data.size()) {
      // zlib takes at most 4 GB a call.
      const size_t step = std::min<size_t>(data.size() - fed, 1u << 30);
      stream.next_in = const_cast<Bytef*>(data.data() + fed);
      stream.avail_in = static_cast<uInt>(step);
      fed += step;
    }
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    status = inflate(&stream, Z_NO_FLUSH);
    const size_t got = out.size() - stream.avail_out;
    if (got > 0) taken = sink({out.data(), got});
    if (status == Z_BUF_ERROR && (got > 0 || (stream.avail_in == 0 && fed < data.size())))
      status = Z_OK;  // more to come
  }
  const bool ended = status == Z_STREAM_END && taken && stream.avail_in == 0 && fed == data.size();
  inflateEnd(&stream);
  return ended;
}

// Decodes the member into the sink; nullopt when it decoded whole, else what is wrong.
std::optional<std::string> Decode(std::span<const uint8_t> bytes, const ZipEntry& entry,
                                  const Sink& sink) {
  const uint64_t at = entry.local_offset;
  if (at > bytes.size() || bytes.size() - at < kLocalSize ||
      LittleEndianAt(bytes, at, 4) != kLocalSignature)
    return "no local header";
  const uint64_t data =
      at + kLocalSize + LittleEndianAt(bytes, at + 26, 2) + LittleEndianAt(bytes, at + 28, 2);
  if (data > bytes.size() || entry.compressed_size > bytes.size() - data) return "truncated";
  const std::span<const uint8_t> name =
      bytes.subspan(at + kLocalSize, LittleEndianAt(bytes, at + 26, 2));
  if (LittleEndianAt(bytes, at + 8, 2) != entry.method ||
      !std::equal(name.begin(), name.end(), entry.name.begin(), entry.name.end(),
                  [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }))
    return "its local header names another member";
  if ((entry.flags & kEncryptedFlag) != 0) return "encrypted";
  const std::span<const uint8_t> held = bytes.subspan(data, entry.compressed_size);
  if (entry.method == kStored) {
    sink(held);
    return std::nullopt;
  }
  if (entry.method == kDeflated) {
    if (!Inflate(held, sink)) return "bad deflated data";
    return std::nullopt;
  }
  return "unknown method " + std::to_string(entry.method);
}

std::optional<std::string> MemberFault(std::span<const uint8_t> bytes, const ZipEntry& entry) {
  uint32_t crc = 0;
  uint64_t size = 0;
  if (auto problem = Decode(bytes, entry, [&](std::span<const uint8_t> piece) {
        crc = Digest(piece, crc).crc32;
        size += piece.size();
        return true;
      }))
    return problem;
  if (size != entry.size) return "wrong size";
  if (crc != entry.crc32) return "bad CRC";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ZipFault(std::span<const uint8_t> bytes,
                                    std::span<const uint8_t> older) {
  const auto directory = ReadZipDirectory(bytes);
  if (!directory) return "no ZIP directory that can be read";
  size_t kept = 0;
  uint64_t kept_records = 0;
  if (!older.empty()) {
    const auto before = ReadZipDirectory(older);
    if (!before) return "its older ZIP cannot be read";
    auto same = [&](uint64_t at, uint64_t older_at, uint64_t size) {
      return at <= bytes.size() && bytes.size() - at >= size &&
             std::equal(older.begin() + static_cast<long>(older_at),
                        older.begin() + static_cast<long>(older_at + size),
                        bytes.begin() + static_cast<long>(at));
    };
    if (!same(0, 0, before->offset)) return "the older members' records changed";
    if (!same(directory->offset, before->offset, before->size) ||
        directory->entries.size() < before->entries.size())
      return "the older members' central records changed";
    kept = before->entries.size();
    kept_records = before->offset;
  }
  for (size_t i = kept; i < directory->entries.size(); ++i) {
    const ZipEntry& entry = directory->entries[i];
    if (entry.local_offset < kept_records) return entry.name + ": among the older records";
    if (const auto fault = MemberFault(bytes, entry)) return entry.name + ": " + *fault;
  }
  return std::nullopt;
}

std::optional<std::string> ZipFault(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  if (machine::ReadPlainFile(path, bytes)) return "cannot be read";
  return ZipFault(bytes);
}

std::optional<std::string> Undecodable(const ZipEntry& entry) {
  if ((entry.flags & kEncryptedFlag) != 0) return "it is encrypted";
  if (entry.method != kStored && entry.method != kDeflated)
    return "it is packed with method " + std::to_string(entry.method);
  return std::nullopt;
}

bool MemberHolds(std::span<const uint8_t> zip, const ZipEntry& entry,
                 std::span<const uint8_t> contents) {
  if (entry.size != contents.size() || entry.crc32 != Digest(contents).crc32) return false;
  size_t matched = 0;
  const auto problem = Decode(zip, entry, [&](std::span<const uint8_t> piece) {
    if (piece.empty()) return true;
    if (piece.size() > contents.size() - matched ||
        std::memcmp(piece.data(), contents.data() + matched, piece.size()) != 0)
      return false;
    matched += piece.size();
    return true;
  });
  return !problem && matched == contents.size();
}

}  // namespace tools
