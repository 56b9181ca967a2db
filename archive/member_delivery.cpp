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

std::string MemberPath(const MemberInfo& info) {
  return info.directory.empty() ? info.name : info.directory + "/" + info.name;
}

void DeliverMember(const MemberData& member, MemberSink& sink, ReadResult& result) {
  if (!sink.Begin(member.info)) return;
  if (!member.refusal.empty()) {
    sink.End(false, member.refusal);
    result.Fail(MemberPath(member.info) + ": " + member.refusal);
    return;
  }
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
  // The stated size ends the member: once it is reached, whatever the stream holds after
  // it (padding, an end code, or none) does not count, and the CRC decides.
  std::string reason;
  const uint16_t crc = member.crc_kind == CrcKind::kArc ? arc.value() : xmodem.value();
  const uint64_t stated = member.info.original_size;
  if (decoded.produced < stated) {
    reason = !decoded.ok ? decoded.error
                         : "data ends after " + std::to_string(decoded.produced) + " of " +
                               std::to_string(stated) + " bytes";
  } else if (member.crc && *member.crc != crc) {
    reason = "CRC error (stored " + Hex4(*member.crc) + ", data " + Hex4(crc) + ")";
    if (decoded.cut)
      reason += "; the data goes on past the stated " + std::to_string(stated) + " bytes";
  }
  sink.End(reason.empty(), reason);
  if (!reason.empty()) result.Fail(MemberPath(member.info) + ": " + reason);
}

}  // namespace archive
