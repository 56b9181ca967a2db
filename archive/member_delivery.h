// Hands one decoded member to a sink: the one path every container reader takes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "archive/byte_out.h"
#include "archive/member.h"

namespace archive {

struct MemberData {
  MemberInfo info;  // info.method names the method in the member's faults
  // Decodes the member's data into `out`, which takes the stated size and refuses more (a
  // codec with a limit gets one byte more than the stated size, so that a stream that goes
  // on shows). Returns why it stopped early, or an empty string.
  std::function<std::string(ByteOut& out)> decode;
  CrcKind crc_kind = CrcKind::kArc;
  std::optional<uint16_t> crc;  // the stored CRC of the original bytes; none: not checked
  std::string refusal;          // why the member cannot be decoded at all (then no decode)
  std::string crc_note;         // what else a bad CRC may mean, for the fault's words
};

// "dir/name" or "name": how problems name a member.
std::string MemberPath(const MemberInfo& info);

// "1A2Bh": how faults give a 16-bit value.
std::string Hex4(uint16_t value);

// Begins the member in the sink (a member the sink skips ends there), decodes it into the
// sink up to its stated size, and ends it with the verdict: a member short of its size fails
// (with the codec's reason, if it has one); one that reached it is good when its CRC is. A
// failure is added to `result` as "path: reason".
void DeliverMember(const MemberData& member, MemberSink& sink, ReadResult& result);

}  // namespace archive
