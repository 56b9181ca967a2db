#include "archive/zoo.h"

#include <algorithm>
#include <string>
#include <vector>

#include "archive/codec.h"
#include "archive/crc.h"
#include "archive/le_fields.h"
#include "archive/lzh.h"
#include "archive/lzw.h"
#include "archive/member_delivery.h"

namespace archive {
namespace {

constexpr uint32_t kTag = 0xFDC4A7DC;
constexpr size_t kMinHeaderSize = 34;  // text, tag, start offset and its negation, version
// Archive header of type 1 and later (zoo 2.x): a comment's place and size, and the
// generation data, whose flag turns generations on.
constexpr size_t kHeaderType = 34;
constexpr size_t kGenerationData = 41;
constexpr uint8_t kGenerationsOn = 0x80;
// An entry's generation flags: its name has generations, and this is the latest one.
constexpr uint8_t kLatestGeneration = 0x40;

// Directory entry: the fixed part of type 1, extended by type 2.
constexpr size_t kEntryType1Size = 51;
constexpr size_t kEntryType2Size = 56;
enum EntryField : size_t {
  kType = 4,
  kMethod = 5,
  kNext = 6,
  kDataOffset = 10,
  kDate = 14,
  kTime = 16,
  kCrc = 18,
  kOriginalSize = 20,
  kPackedSize = 24,
  kDeleted = 30,
  kShortName = 38,
  kVariableSize = 51,
  kEntryCrc = 54,
  kLongNameSize = 56,
  kDirectorySize = 57,
  kVariableText = 58,
};
constexpr size_t kShortNameSize = 13;
// After the long name and the directory, the variable part holds a system id (2 bytes),
// file attributes (3), generation flags (1) and the generation number (2).
constexpr size_t kGenerationFlagsAfterNames = 2 + 3;

struct Method {
  const char* name;
  CodecResult (*decode)(ByteStream&, uint64_t, ByteOut&);
};

CodecResult DecodeLzw(ByteStream& in, uint64_t limit, ByteOut& out) {
  return LzwDecode(kLzwZoo, in, limit, out);
}

constexpr Method kMethods[] = {
    {"stored", CopyStored},
    {"LZW", DecodeLzw},
    {"LZH", LzhDecode},
};

// Whether the archive keeps generations of a name (zoo 2.x, generations switched on).
bool GenerationsOn(std::span<const uint8_t> header) {
  return header.size() > kGenerationData && header[kHeaderType] >= 1 &&
         (header[kGenerationData] & kGenerationsOn) != 0;
}

// Reads the directory entry at `at` (its tag already checked, its fixed part of type 1 in
// `entry`) and delivers its member: of several generations of a name, the latest one, as
// zoo extracts them. Empty on success, otherwise what is wrong with the entry.
std::string ReadEntry(ByteStream& zoo, bool generations_on, uint64_t at,
                      std::vector<uint8_t>& entry, MemberInfo& info, MemberSink& sink,
                      ReadResult& result) {
  const uint64_t size = zoo.end();
  info.name = TextField(entry, kShortName, kShortNameSize);
  const uint8_t type = entry[kType];
  uint8_t generation_flags = 0;
  if (type == 2) {
    if (size - at < kEntryType2Size) return "directory entry truncated";
    entry.resize(kEntryType2Size);
    zoo.Reset(at + kEntryType1Size, size);
    if (!zoo.Read(std::span(entry).subspan(kEntryType1Size))) return "directory entry truncated";
    const size_t variable = Le16At(entry, kVariableSize);
    if (size - at < kEntryType2Size + variable) return "directory entry truncated";
    entry.resize(kEntryType2Size + variable);
    if (!zoo.Read(std::span(entry).subspan(kEntryType2Size))) return "directory entry truncated";
    std::vector<uint8_t> copy = entry;
    copy[kEntryCrc] = copy[kEntryCrc + 1] = 0;
    Crc16Arc crc;
    crc.Update(copy);
    if (crc.value() != Le16At(entry, kEntryCrc)) return "directory entry CRC error";
    // The name lengths count only where the variable part holds them: zoo 1.x wrote type 2
    // entries of no variable part, with other bytes after the fixed part.
    const size_t long_name = variable >= 1 ? entry[kLongNameSize] : 0;
    const size_t directory = variable >= 2 ? entry[kDirectorySize] : 0;
    if (long_name + directory > 0 && 2 + long_name + directory > variable)
      return "long name and directory overrun the entry";
    if (long_name > 0) {
      std::string name = TextField(entry, kVariableText, long_name);
      if (!name.empty()) info.name = name;
    }
    info.directory = TextField(entry, kVariableText + long_name, directory);
    std::replace(info.directory.begin(), info.directory.end(), '\\', '/');
    const size_t flags_at = 2 + long_name + directory + kGenerationFlagsAfterNames;
    if (variable > flags_at) generation_flags = entry[kLongNameSize + flags_at];
  } else if (type != 1) {
    return "unknown directory entry type " + std::to_string(type);
  }
  if (entry[kDeleted] != 0) return {};
  const bool older_generation =
      (generation_flags & kGenerationsOn) != 0 && (generation_flags & kLatestGeneration) == 0;
  if (older_generation && generations_on) return {};
  info.dos_date = Le16At(entry, kDate);
  info.dos_time = Le16At(entry, kTime);
  info.original_size = Le32At(entry, kOriginalSize);
  info.packed_size = Le32At(entry, kPackedSize);
  const uint8_t method = entry[kMethod];
  const uint32_t offset = Le32At(entry, kDataOffset);
  MemberData member{info, nullptr, CrcKind::kArc, Le16At(entry, kCrc), {}, {}};
  if (method >= std::size(kMethods)) {
    member.info.method = "method " + std::to_string(method);
    member.refusal = "unknown packing method " + std::to_string(method);
  } else if (offset > size || size - offset < info.packed_size) {
    member.info.method = kMethods[method].name;
    member.refusal = "data lies beyond the end of the archive";
  } else {
    member.info.method = kMethods[method].name;
    auto decode = kMethods[method].decode;
    const uint64_t data_end = uint64_t{offset} + info.packed_size;
    // One byte past the stated size, so that a stream that goes on shows.
    const uint64_t limit = info.original_size + 1;
    member.decode = [&zoo, offset, data_end, decode, limit](ByteOut& out) {
      zoo.Reset(offset, data_end);
      const CodecResult decoded = decode(zoo, limit, out);
      return decoded.error;
    };
  }
  DeliverMember(member, sink, result);
  return {};
}

}  // namespace

ReadResult ReadZoo(ByteSource& source, MemberSink& sink) {
  ReadResult result;
  const uint64_t size = source.size();
  std::vector<uint8_t> header(static_cast<size_t>(std::min<uint64_t>(size, kGenerationData + 1)));
  if (header.size() < kMinHeaderSize || !ReadWhole(source, 0, header) ||
      Le32At(header, 20) != kTag) {
    result.Fail("not a ZOO archive (no ZOO tag in its header)");
    return result;
  }
  const uint32_t start = Le32At(header, 24);
  if (start + Le32At(header, 28) != 0) {
    result.Fail("ZOO header damaged (the first entry's offset and its check disagree)");
    return result;
  }
  ByteStream zoo(source, 0, size);
  std::vector<uint8_t> entry;
  uint64_t at = start;
  for (;;) {
    const std::string where = "directory entry at offset " + std::to_string(at);
    entry.resize(kEntryType1Size);
    if (at > size || size - at < kEntryType1Size) {
      result.Fail(where + " lies beyond the end of the archive");
      break;
    }
    zoo.Reset(at, size);
    if (!zoo.Read(entry)) {
      result.Fail(where + " cannot be read");
      break;
    }
    if (Le32At(entry, 0) != kTag) {
      result.Fail(where + " has no ZOO tag");
      break;
    }
    const uint32_t next = Le32At(entry, kNext);
    if (next == 0) break;  // the entry that ends the chain
    MemberInfo info;
    std::string problem = ReadEntry(zoo, GenerationsOn(header), at, entry, info, sink, result);
    if (!problem.empty()) result.Fail(info.name + " (" + where + "): " + problem);
    if (next <= at) {
      result.Fail(where + " points back to offset " + std::to_string(next));
      break;
    }
    at = next;
  }
  return result;
}

ReadResult ReadZoo(std::span<const uint8_t> archive, MemberSink& sink) {
  SpanSource source(archive);
  return ReadZoo(source, sink);
}

}  // namespace archive
