/*
 * Turns one MemberData into a Begin, Write and End sequence on a sink, plus a line in the
 * ReadResult when it fails. A refused member goes straight from Begin to End. Otherwise a
 * MemberOutput stands between the decoder and the sink, and its byte count and CRC settle the
 * verdict once decode returns.
 */
#include "archive/member_delivery.h"

#include <cstdio>

namespace archive {

std::string MemberPath(const MemberInfo& info) {
  return info.directory.empty() ? info.name : info.directory + "/" + info.name;
}

std::string Hex4(uint16_t value) {
  // The digits, the h and the closing null take 6 of the 8 bytes; 2Bh gives "002Bh".
  char text[8];
  std::snprintf(text, sizeof text, "%04Xh", value);
  return text;
}

void DeliverMember(const MemberData& member, MemberSink& sink, ReadResult& result) {
  if (!sink.Begin(member.info)) return;
  if (!member.refusal.empty()) {
    sink.End(false, member.refusal);
    result.Fail(MemberPath(member.info) + ": " + member.refusal);
    return;
  }
  const uint64_t stated = member.info.original_size;
  MemberOutput out(sink, stated, member.crc_kind);
  const std::string error = member.decode(out);
  const std::string what = member.info.method + " data";
  // The stated size ends the member: once it is reached, whatever the stream holds after
  // it (padding, an end code, or none) does not count, and the CRC decides.
  std::string reason;
  // A codec's error is used only when the output fell short: with 100 bytes stated and 100
  // delivered, it is dropped.
  if (out.count() < stated) {
    reason = !error.empty() ? what + ": " + error
                            : what + " decodes to " + std::to_string(out.count()) +
                                  " bytes, not the stated " + std::to_string(stated);
  } else if (member.crc && *member.crc != out.crc()) {
    const std::string bad_crc =
        "bad CRC " + Hex4(out.crc()) + ", the header states " + Hex4(*member.crc);
    if (out.overflowed()) {
      reason = what + " decodes to more than the stated " + std::to_string(stated) +
               " bytes, and those have a " + bad_crc;
    } else {
      reason = member.crc_note.empty() ? bad_crc : bad_crc + " (" + member.crc_note + ")";
    }
  }
  sink.End(reason.empty(), reason);
  if (!reason.empty()) result.Fail(MemberPath(member.info) + ": " + reason);
}

}  // namespace archive
