#include "tools/archivers/zip_check.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "machine/host/plain_file.h"
#include "tools/archivers/worker_pool.h"
#include "tools/archivers/zip_directory.h"

namespace tools {
namespace {

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr size_t kLocalSize = 30;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
// A deflated member of at most this many bytes, and of no more data, is decoded whole, while
// those decoded whole at the same time hold no more than kHeldBytes, data and all.
constexpr uint64_t kHeldMember = 4 << 20;
constexpr uint64_t kHeldBytes = 32 << 20;
// Members are checked on as many threads as there are this many bytes of them.
constexpr uint64_t kBytesPerCheck = 1 << 20;

// Takes each piece of a member's decoded bytes; false stops the decoding.
using Sink = std::function<bool(std::span<const uint8_t>)>;

// Inflates raw deflate data, `count` bytes of the source from `at`, into the sink; false
// when it is damaged, cannot be read or the sink stopped.
bool Inflate(const ByteSource& source, uint64_t at, uint64_t count, const Sink& sink) {
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  SourceReader reader(source, at, count);
  std::vector<uint8_t> out(1 << 18);
  std::span<const uint8_t> piece;
  bool read = true;
  int status = Z_OK;
  bool taken = true;
  while (status == Z_OK && taken) {
    if (stream.avail_in == 0) {
      read = !reader.Next(piece);
      if (!read) break;
      stream.next_in = const_cast<Bytef*>(piece.data());
      stream.avail_in = static_cast<uInt>(piece.size());
    }
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    status = inflate(&stream, Z_NO_FLUSH);
    const size_t got = out.size() - stream.avail_out;
    if (got > 0) taken = sink({out.data(), got});
    if (status == Z_BUF_ERROR && (got > 0 || (stream.avail_in == 0 && !piece.empty())))
      status = Z_OK;  // more to come
  }
  // All of it taken, and nothing left behind the end of the stream.
  std::span<const uint8_t> rest;
  const bool ended = read && status == Z_STREAM_END && taken && stream.avail_in == 0 &&
                     !reader.Next(rest) && rest.empty();
  inflateEnd(&stream);
  return ended;
}

// Where the member's data begins, after its local header, which must name it with its
// method; else what is wrong.
std::variant<uint64_t, std::string> DataOf(const ByteSource& bytes, const ZipEntry& entry) {
  const uint64_t at = entry.local_offset;
  if (at > bytes.size() || bytes.size() - at < kLocalSize) return "no local header";
  // The header and the name that it should hold, in one read.
  std::vector<uint8_t> header(
      static_cast<size_t>(std::min<uint64_t>(kLocalSize + entry.name.size(), bytes.size() - at)));
  if (bytes.Read(at, header) || LittleEndianAt(header, 0, 4) != kLocalSignature)
    return "no local header";
  const size_t name_length = LittleEndianAt(header, 26, 2);
  const uint64_t data = at + kLocalSize + name_length + LittleEndianAt(header, 28, 2);
  if (data > bytes.size() || entry.compressed_size > bytes.size() - data) return "truncated";
  std::vector<uint8_t> name;
  if (kLocalSize + name_length <= header.size()) {
    name.assign(header.begin() + kLocalSize, header.begin() + kLocalSize + name_length);
  } else {
    name.resize(name_length);
    if (bytes.Read(at + kLocalSize, name)) return "truncated";
  }
  if (LittleEndianAt(header, 8, 2) != entry.method ||
      !std::equal(name.begin(), name.end(), entry.name.begin(), entry.name.end(),
                  [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }))
    return "its local header names another member";
  if ((entry.flags & kEncryptedFlag) != 0) return "encrypted";
  return data;
}

// Decodes the member's data from `data` into the sink; nullopt when it decoded whole, else
// what is wrong.
std::optional<std::string> DecodeData(const ByteSource& bytes, const ZipEntry& entry, uint64_t data,
                                      const Sink& sink) {
  if (entry.method == kStored) {
    SourceReader reader(bytes, data, entry.compressed_size);
    for (std::span<const uint8_t> piece;;) {
      if (reader.Next(piece)) return "truncated";
      if (piece.empty() || !sink(piece)) return std::nullopt;
    }
  }
  if (entry.method == kDeflated) {
    if (!Inflate(bytes, data, entry.compressed_size, sink)) return "bad deflated data";
    return std::nullopt;
  }
  return "unknown method " + std::to_string(entry.method);
}

// Decodes the member into the sink; nullopt when it decoded whole, else what is wrong.
std::optional<std::string> Decode(const ByteSource& bytes, const ZipEntry& entry,
                                  const Sink& sink) {
  const auto data = DataOf(bytes, entry);
  if (const std::string* problem = std::get_if<std::string>(&data)) return *problem;
  return DecodeData(bytes, entry, std::get<uint64_t>(data), sink);
}

// A deflated member held whole, both its data and what they decode to, and decoded at once by
// libdeflate: its verdict, where it has one. A member whose data cannot be read, or that
// libdeflate does not decode whole to no more than the stated size, has none here.
std::optional<std::optional<std::string>> HeldFault(const ByteSource& bytes, const ZipEntry& entry,
                                                    uint64_t data) {
  thread_local std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)>
      decompressor(nullptr, &libdeflate_free_decompressor);
  if (!decompressor) decompressor.reset(libdeflate_alloc_decompressor());
  if (!decompressor) return std::nullopt;
  std::vector<uint8_t> in(static_cast<size_t>(entry.compressed_size));
  if (bytes.Read(data, in)) return std::nullopt;
  // One byte more than stated, so that more than that shows.
  std::vector<uint8_t> out(static_cast<size_t>(entry.size) + 1);
  size_t in_used = 0, made = 0;
  if (libdeflate_deflate_decompress_ex(decompressor.get(), in.data(), in.size(), out.data(),
                                       out.size(), &in_used, &made) != LIBDEFLATE_SUCCESS ||
      in_used != in.size() || made > entry.size)
    return std::nullopt;
  if (made != entry.size) return std::optional<std::string>("wrong size");
  if (Crc32({out.data(), made}) != entry.crc32) return std::optional<std::string>("bad CRC");
  return std::optional<std::string>();
}

// The bytes that the members being held whole hold in all, which stays below kHeldBytes.
class HeldBytes {
 public:
  // Whether `bytes` more can be held; they are until Release.
  bool Take(uint64_t bytes) {
    if (held_.fetch_add(bytes) + bytes <= kHeldBytes) return true;
    held_ -= bytes;
    return false;
  }
  void Release(uint64_t bytes) { held_ -= bytes; }

 private:
  std::atomic<uint64_t> held_{0};
};

std::optional<std::string> MemberFault(const ByteSource& bytes, const ZipEntry& entry,
                                       HeldBytes& held) {
  const auto data = DataOf(bytes, entry);
  if (const std::string* problem = std::get_if<std::string>(&data)) return *problem;
  const uint64_t holds = entry.size + entry.compressed_size;
  if (entry.method == kDeflated && entry.size <= kHeldMember &&
      entry.compressed_size <= kHeldMember && held.Take(holds)) {
    auto verdict = HeldFault(bytes, entry, std::get<uint64_t>(data));
    held.Release(holds);
    if (verdict) return *verdict;
  }
  // Streamed: large members, and those that libdeflate left for zlib to judge.
  uint32_t crc = 0;
  uint64_t size = 0;
  if (auto problem =
          DecodeData(bytes, entry, std::get<uint64_t>(data), [&](std::span<const uint8_t> piece) {
            crc = Crc32(piece, crc);
            size += piece.size();
            return true;
          }))
    return problem;
  if (size != entry.size) return "wrong size";
  if (crc != entry.crc32) return "bad CRC";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ZipFault(const ByteSource& bytes, const OlderRecords* older) {
  const auto directory = ReadZipDirectory(bytes);
  if (!directory) return "no ZIP directory that can be read";
  size_t kept = 0;
  uint64_t kept_records = 0;
  if (older != nullptr) {
    // The older records are copied as they are: what was written must have the CRC-32 of
    // what was read.
    auto same = [&](uint64_t at, uint64_t size, uint32_t crc) {
      std::string why;
      if (at > bytes.size() || bytes.size() - at < size) return false;
      const auto found = SourceCrc32(bytes, at, size, why);
      return found && *found == crc;
    };
    if (!same(0, older->records, older->records_crc)) return "the older members' records changed";
    if (!same(directory->offset, older->directory_size, older->directory_crc) ||
        directory->entries.size() < older->entries)
      return "the older members' central records changed";
    kept = older->entries;
    kept_records = older->records;
  }
  // Each new member on its own, a few at once where there is enough of them; the first fault
  // in the directory's order is the verdict.
  const std::vector<ZipEntry>& entries = directory->entries;
  const size_t count = entries.size() - kept;
  std::vector<std::optional<std::string>> faults(count);
  uint64_t decoded = 0;
  for (size_t i = kept; i < entries.size(); ++i) decoded += entries[i].size;
  const unsigned threads = ThreadsThatFit(static_cast<unsigned>(
      std::min<uint64_t>({Cores(), count, std::max<uint64_t>(1, decoded / kBytesPerCheck)})));
  HeldBytes held;
  RunTasks(count, threads, [&](size_t task) {
    const ZipEntry& entry = entries[kept + task];
    if (entry.local_offset >= kept_records) faults[task] = MemberFault(bytes, entry, held);
  });
  for (size_t i = kept; i < entries.size(); ++i) {
    const ZipEntry& entry = entries[i];
    if (entry.local_offset < kept_records) return entry.name + ": among the older records";
    if (faults[i - kept]) return entry.name + ": " + *faults[i - kept];
  }
  return std::nullopt;
}

std::optional<std::string> ZipFault(std::span<const uint8_t> bytes,
                                    std::span<const uint8_t> older) {
  if (older.empty()) return ZipFault(SpanSource(bytes));
  const auto before = ReadZipDirectory(older);
  if (!before) return "its older ZIP cannot be read";
  OlderRecords records;
  records.records = before->offset;
  records.directory_size = before->size;
  records.entries = before->entries.size();
  records.records_crc = Crc32(older.subspan(0, before->offset));
  records.directory_crc = Crc32(older.subspan(before->offset, before->size));
  return ZipFault(SpanSource(bytes), &records);
}

std::optional<std::string> ZipFault(const std::filesystem::path& path) {
  const machine::Descriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.ok()) return "cannot be read";
  return ZipFault(FileSource(fd.get()));
}

std::optional<std::string> Undecodable(const ZipEntry& entry) {
  if ((entry.flags & kEncryptedFlag) != 0) return "it is encrypted";
  if (entry.method != kStored && entry.method != kDeflated)
    return "it is packed with method " + std::to_string(entry.method);
  return std::nullopt;
}

bool MemberHolds(const ByteSource& zip, const ZipEntry& entry, const ByteSource& contents) {
  std::string why;
  if (entry.size != contents.size()) return false;
  const auto crc = SourceCrc32(contents, 0, contents.size(), why);
  if (!crc || *crc != entry.crc32) return false;
  uint64_t matched = 0;
  std::vector<uint8_t> expected;
  const auto problem = Decode(zip, entry, [&](std::span<const uint8_t> piece) {
    if (piece.empty()) return true;
    if (piece.size() > contents.size() - matched) return false;
    expected.resize(piece.size());
    if (contents.Read(matched, expected) ||
        std::memcmp(piece.data(), expected.data(), piece.size()) != 0)
      return false;
    matched += piece.size();
    return true;
  });
  return !problem && matched == contents.size();
}

bool MemberHolds(std::span<const uint8_t> zip, const ZipEntry& entry,
                 std::span<const uint8_t> contents) {
  return MemberHolds(SpanSource(zip), entry, SpanSource(contents));
}

}  // namespace tools
