#include "archive/member_delivery.h"

#include <cstdio>

#include "archive/crc.h"

namespace archive {
namespace {

std::string Hex4(uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", v);
  return text;
}

}  // namespace

std::function<CodecResult(uint64_t, const ByteWriter&)> FailingDecode(std::string reason) {
  return [reason = std::move(reason)](uint64_t, const ByteWriter&) {
    return CodecResult{false, reason, 0};
  };
}

std::string MemberPath(const MemberInfo& info) {
  return info.directory.empty() ? info.name : info.directory + "/" + info.name;
}

void DeliverMember(const MemberData& member, MemberSink& sink, ReadResult& result) {
  if (!sink.Begin(member.info)) return;
  Crc16Arc arc;
  Crc16Xmodem xmodem;
  CodecResult decoded =
      member.decode(member.info.original_size, [&](std::span<const uint8_t> bytes) {
        if (member.crc_kind == CrcKind::kArc) {
          arc.Update(bytes);
        } else {
          xmodem.Update(bytes);
        }
        sink.Write(bytes);
      });
  std::string reason;
  const uint16_t crc = member.crc_kind == CrcKind::kArc ? arc.value() : xmodem.value();
  if (!decoded.ok) {
    reason = decoded.error;
  } else if (decoded.produced != member.info.original_size) {
    reason = "data ends after " + std::to_string(decoded.produced) + " of " +
             std::to_string(member.info.original_size) + " bytes";
  } else if (member.crc && *member.crc != crc) {
    reason = "CRC error (stored " + Hex4(*member.crc) + ", data " + Hex4(crc) + ")";
  }
  sink.End(reason.empty(), reason);
  if (!reason.empty()) result.Fail(MemberPath(member.info) + ": " + reason);
}

}  // namespace archive
