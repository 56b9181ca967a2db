// Hands one decoded member to a sink: the one path every container reader takes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "archive/codec.h"
#include "archive/member.h"

namespace archive {

enum class CrcKind { kArc, kXmodem };

struct MemberData {
  MemberInfo info;
  // Decodes the member's data, delivering at most `limit` bytes.
  std::function<CodecResult(uint64_t limit, const ByteWriter&)> decode;
  CrcKind crc_kind = CrcKind::kArc;
  std::optional<uint16_t> crc;  // the stored CRC of the original bytes; none: not checked
  std::string refusal;          // why the member cannot be decoded at all (then no decode)
};

// "dir/name" or "name": how problems name a member.
std::string MemberPath(const MemberInfo& info);

// Begins the member in the sink (a member the sink skips ends there), decodes it into the
// sink up to its stated size, and ends it with the verdict: a member short of its size fails
// (with the codec's reason, if it has one); one that reached it is good when its CRC is. A
// failure is added to `result` as "path: reason".
void DeliverMember(const MemberData& member, MemberSink& sink, ReadResult& result);

}  // namespace archive
