/*
 * Walks an archive as a chain of members, each a header followed by its packed data, and finds the
 * next member from the two sizes in the current header. One stream serves both header reading and
 * decoding. Each member with a usable header and name goes to DeliverMember with either a decode
 * function or a refusal text. A header fault ends the walk, because the next offset can't be
 * relied on, while a bad name or unknown method costs only that member.
 */
#include "archive/mdcd.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "archive/codec.h"
#include "archive/le_fields.h"
#include "archive/lzw.h"
#include "archive/member_delivery.h"

namespace archive {
namespace {

constexpr std::string_view kSignature = "MDmd";
constexpr uint8_t kHeaderType = 1;
constexpr size_t kMinHeaderSize = 54;  // up to the name; the path field may be left out
constexpr size_t kMaxName = 12;
constexpr size_t kMaxPath = 67;
// Offsets from the first signature byte. The name area ends at 42 + 12 = 54, exactly where an
// optional path begins with its length byte.
enum HeaderField : size_t {
  kType = 5,
  kHeaderSize = 6,
  kMethod = 24,
  kOriginalSize = 25,
  kPackedSize = 29,
  kTime = 35,
  kDate = 37,
  kCrc = 39,
  kNameSize = 41,
  kName = 42,
  kPathSize = 54,
};
enum Method : uint8_t { kStored = 0, kLzw = 1 };

bool StartsMember(std::span<const uint8_t> header) {
  return header.size() >= kSignature.size() &&
         std::string_view(reinterpret_cast<const char*>(header.data()), kSignature.size()) ==
             kSignature;
}

// Why a member's name cannot be used as a plain file name, or empty.
std::string NameProblem(const std::string& name) {
  if (name.empty()) return "empty name";
  if (name.find_first_of("/\\:") != std::string::npos) return "name holds a path separator";
  if (name.find("..") != std::string::npos) return "name holds \"..\"";
  if (name.find('\0') != std::string::npos) return "name holds a NUL byte";
  return {};
}

// What makes the member header that `rest` begins with unreadable, or empty; `left` is
// how many bytes of the archive `rest` holds on. Reads the rest of the header from
// `stream` into `rest`.
std::string HeaderProblem(std::vector<uint8_t>& rest, uint64_t left, ByteStream& stream,
                          size_t& header_size) {
  // Must come first: `rest` holds min(left, 54) bytes, so only past this check are the fixed
  // fields below safe to index.
  if (left < kMinHeaderSize) return "member header cut short";
  if (rest[kType] != kHeaderType) return "unknown header type " + std::to_string(rest[kType]);
  header_size = Le16At(rest, kHeaderSize);
  if (header_size < kMinHeaderSize) return "header size " + std::to_string(header_size);
  if (header_size > left) return "member header cut short";
  const size_t had = rest.size();
  // The bytes already read stay in front, and the stream stands just behind them, so only the tail
  // is fetched.
  rest.resize(header_size);
  if (!stream.Read(std::span(rest).subspan(had))) return "member header cannot be read";
  if (rest[kNameSize] > kMaxName) return "name length " + std::to_string(rest[kNameSize]);
  // The path text starts at 55, so a 60-byte header has room for at most 5 characters.
  if (header_size > kPathSize &&
      (rest[kPathSize] > kMaxPath || kPathSize + 1u + rest[kPathSize] > header_size))
    return "path length " + std::to_string(rest[kPathSize]);
  // The subtraction can't wrap, since header_size <= left was checked above. Passing it also keeps
  // the next member's offset within the archive.
  if (left - header_size < Le32At(rest, kPackedSize))
    return "data lies beyond the end of the archive";
  return {};
}

}  // namespace

ReadResult ReadMdcd(ByteSource& source, MemberSink& sink) {
  ReadResult result;
  const uint64_t size = source.size();
  ByteStream stream(source, 0, size);
  std::vector<uint8_t> rest;
  // The `at == 0` case lets an empty source enter once, so that it is reported as no archive
  // instead of passing silently.
  for (uint64_t at = 0; at == 0 || at < size;) {
    const std::string where = "MDCD member at offset " + std::to_string(at);
    // Header reads and the previous member's decoding leave the stream elsewhere.
    stream.Reset(at, size);
    rest.resize(static_cast<size_t>(std::min<uint64_t>(size - at, kMinHeaderSize)));
    const bool read = stream.Read(rest);
    if (!read || !StartsMember(rest)) {
      if (at == 0)
        result.Fail("not an MDCD archive (no member signature at its start)");
      else
        result.Fail(std::to_string(size - at) + " bytes at offset " + std::to_string(at) +
                    " after the last member do not start a member");
      break;
    }
    size_t header_size = 0;
    if (std::string problem = HeaderProblem(rest, size - at, stream, header_size);
        !problem.empty()) {
      result.Fail(where + ": " + problem);
      break;
    }
    const uint32_t packed = Le32At(rest, kPackedSize);
    const uint64_t data_at = at + header_size;
    // Advanced before the name check, so that `continue` moves on to the next member.
    at = data_at + packed;
    MemberInfo info;
    info.name.assign(reinterpret_cast<const char*>(rest.data() + kName), rest[kNameSize]);
    if (std::string problem = NameProblem(info.name); !problem.empty()) {
      result.Fail(where + ": " + problem + " (\"" + info.name + "\")");
      continue;
    }
    info.dos_time = Le16At(rest, kTime);
    info.dos_date = Le16At(rest, kDate);
    info.original_size = Le32At(rest, kOriginalSize);
    info.packed_size = packed;
    const uint8_t method = rest[kMethod];
    const uint16_t crc = Le16At(rest, kCrc);
    const uint64_t data_end = at;
    MemberData member{info, nullptr, CrcKind::kXmodem, crc, {}, {}};
    // One byte past the stated size, so that a stream that goes on shows.
    const uint64_t limit = info.original_size + 1;
    if (method == kStored) {
      member.info.method = "stored";
      // MDCD does not check stored members' CRCs, and some writers leave them 0.
      if (crc == 0) member.crc.reset();
      if (packed == info.original_size) {
        member.decode = [&stream, data_at, data_end, limit](ByteOut& out) {
          stream.Reset(data_at, data_end);
          return CopyStored(stream, limit, out).error;
        };
      } else {
        member.refusal = "stored member's packed and original sizes differ";
      }
    } else if (method == kLzw) {
      member.info.method = "LZW";
      // The range ends with this member's data, so a stream lacking its end code can't run into
      // the next header. Stopping at `limit` gives no error text; the excess shows only in the
      // number of bytes `out` receives.
      member.decode = [&stream, data_at, data_end, limit](ByteOut& out) {
        stream.Reset(data_at, data_end);
        return LzwDecode(kLzwZoo, stream, limit, out).error;
      };
    } else {
      member.info.method = "method " + std::to_string(method);
      member.refusal = "unknown packing method " + std::to_string(method);
    }
    DeliverMember(member, sink, result);
  }
  return result;
}

ReadResult ReadMdcd(std::span<const uint8_t> archive, MemberSink& sink) {
  SpanSource source(archive);
  return ReadMdcd(source, sink);
}

}  // namespace archive
