#include "archive/mdcd.h"

#include <string>
#include <string_view>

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

bool StartsMember(std::span<const uint8_t> rest) {
  return rest.size() >= kSignature.size() &&
         std::string_view(reinterpret_cast<const char*>(rest.data()), kSignature.size()) ==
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

// What makes the member header at the start of `rest` unreadable, or empty (and its size).
std::string HeaderProblem(std::span<const uint8_t> rest, size_t& header_size) {
  if (rest.size() < kMinHeaderSize) return "member header cut short";
  if (rest[kType] != kHeaderType) return "unknown header type " + std::to_string(rest[kType]);
  header_size = Le16At(rest, kHeaderSize);
  if (header_size < kMinHeaderSize) return "header size " + std::to_string(header_size);
  if (header_size > rest.size()) return "member header cut short";
  if (rest[kNameSize] > kMaxName) return "name length " + std::to_string(rest[kNameSize]);
  if (header_size > kPathSize &&
      (rest[kPathSize] > kMaxPath || kPathSize + 1u + rest[kPathSize] > header_size))
    return "path length " + std::to_string(rest[kPathSize]);
  if (rest.size() - header_size < Le32At(rest, kPackedSize))
    return "data lies beyond the end of the archive";
  return {};
}

}  // namespace

ReadResult ReadMdcd(std::span<const uint8_t> mdcd, MemberSink& sink) {
  ReadResult result;
  if (!StartsMember(mdcd)) {
    result.Fail("not an MDCD archive (no member signature at its start)");
    return result;
  }
  for (size_t at = 0; at < mdcd.size();) {
    const std::string where = "MDCD member at offset " + std::to_string(at);
    auto rest = mdcd.subspan(at);
    if (!StartsMember(rest)) {
      result.Fail(std::to_string(rest.size()) + " bytes at offset " + std::to_string(at) +
                  " after the last member do not start a member");
      break;
    }
    size_t header_size = 0;
    if (std::string problem = HeaderProblem(rest, header_size); !problem.empty()) {
      result.Fail(where + ": " + problem);
      break;
    }
    const uint32_t packed = Le32At(rest, kPackedSize);
    at += header_size + packed;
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
    auto data = rest.subspan(header_size, packed);
    MemberData member{info, nullptr, CrcKind::kXmodem, crc, {}};
    if (method == kStored) {
      member.info.method = "stored";
      // MDCD does not check stored members' CRCs, and some writers leave them 0.
      if (crc == 0) member.crc.reset();
      if (packed == info.original_size) {
        member.decode = [data](uint64_t limit, const ByteWriter& out) {
          return CopyStored(data, limit, out);
        };
      } else {
        member.refusal = "stored member's packed and original sizes differ";
      }
    } else if (method == kLzw) {
      member.info.method = "LZW";
      member.decode = [data](uint64_t limit, const ByteWriter& out) {
        return LzwDecode(kLzwZoo, data, limit, out);
      };
    } else {
      member.info.method = "method " + std::to_string(method);
      member.refusal = "unknown method " + std::to_string(method);
    }
    DeliverMember(member, sink, result);
  }
  return result;
}

}  // namespace archive
