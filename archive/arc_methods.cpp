#include "archive/arc_methods.h"

#include <array>
#include <cstdio>

#include "archive/byte_out.h"
#include "archive/codec.h"
#include "archive/crunch_static.h"
#include "archive/crush.h"
#include "archive/distill.h"
#include "archive/lzw.h"
#include "archive/member_delivery.h"
#include "archive/rle90.h"
#include "archive/squeeze.h"

namespace archive {

namespace {

using Decoder = std::string (*)(ByteStream& packed, uint64_t original_size, ByteOut& out);

// The limit lets one byte more through than the member takes, so that the member's output
// sees an overflow itself.
std::string Store(ByteStream& packed, uint64_t original_size, ByteOut& out) {
  CopyStored(packed, original_size + 1, out);
  return {};
}

// Runs a first stage whose output is run-length coded.
template <typename Stage>
std::string ThroughRle90(ByteOut& out, Stage stage) {
  Rle90Expander rle(out);
  std::string error = stage(rle);
  if (!rle.Finish() && error.empty()) error = "output refused";
  return error;
}

std::string Unpack(ByteStream& packed, uint64_t, ByteOut& out) {
  return ThroughRle90(out, [&](ByteOut& rle) {
    CopyStored(packed, UINT64_MAX, rle);
    return std::string();
  });
}

std::string Unsqueeze(ByteStream& packed, uint64_t, ByteOut& out) {
  return ThroughRle90(out, [&](ByteOut& rle) { return archive::Unsqueeze(packed, rle); });
}

std::string UncrunchOld(ByteStream& packed, uint64_t, ByteOut& out) {
  return UncrunchStatic(packed, CrunchHash::kMidSquare, out);
}

std::string UncrunchOldRle(ByteStream& packed, uint64_t, ByteOut& out) {
  return ThroughRle90(
      out, [&](ByteOut& rle) { return UncrunchStatic(packed, CrunchHash::kMidSquare, rle); });
}

std::string UncrunchFastHash(ByteStream& packed, uint64_t, ByteOut& out) {
  return ThroughRle90(
      out, [&](ByteOut& rle) { return UncrunchStatic(packed, CrunchHash::kMultiply, rle); });
}

// Runs the shared LZW engine; `limit` lets one byte more through than the receiver takes,
// so that the receiver sees an overflow itself.
std::string Unlzw(const LzwMode& mode, ByteStream& packed, uint64_t limit, ByteOut& out) {
  const LzwResult result = LzwDecode(mode, packed, limit, out);
  return result.ok ? std::string() : result.error;
}

constexpr uint8_t kCrunchCodeWidth = 12;

// Method 8 data opens with its code width, 12. A password (ARC's g option) XORs every
// packed byte, so an encrypted member shows itself here.
std::string UncrunchDynamic(ByteStream& packed, uint64_t original_size, ByteOut& out) {
  uint8_t width = 0;
  if (!packed.Peek(width)) return "no code width";
  if (width != kCrunchCodeWidth) {
    char found[8];
    std::snprintf(found, sizeof found, "%02Xh", width);
    return std::string("encrypted with a password, or damaged: it begins with ") + found +
           ", not its code width 0Ch";
  }
  // Run-length coding at most doubles its input (90h becomes 90h 00h).
  const uint64_t coded_limit = 2 * original_size + 2;
  return ThroughRle90(
      out, [&](ByteOut& rle) { return Unlzw(kLzwArcCrunched, packed, coded_limit, rle); });
}

std::string Unsquash(ByteStream& packed, uint64_t original_size, ByteOut& out) {
  return Unlzw(kLzwArcSquashed, packed, original_size + 1, out);
}

std::string Uncrush(ByteStream& packed, uint64_t, ByteOut& out) {
  return ThroughRle90(out, [&](ByteOut& rle) { return archive::Uncrush(packed, rle); });
}

std::string Undistill(ByteStream& packed, uint64_t, ByteOut& out) {
  return archive::Undistill(packed, out);
}

struct Method {
  int number;
  const char* name;
  Decoder decode;
};

constexpr std::array kMethods = {
    Method{1, "stored", Store},
    Method{2, "stored", Store},
    Method{3, "packed", Unpack},
    Method{4, "squeezed", Unsqueeze},
    Method{5, "crunched", UncrunchOld},
    Method{6, "crunched", UncrunchOldRle},
    Method{7, "crunched", UncrunchFastHash},
    Method{8, "crunched", UncrunchDynamic},
    Method{9, "squashed", Unsquash},
    Method{10, "crushed", Uncrush},
    Method{11, "distilled", Undistill},
};

const Method* Find(int number) {
  for (const Method& method : kMethods) {
    if (method.number == number) return &method;
  }
  return nullptr;
}

}  // namespace

const char* ArcMethodName(int method) {
  const Method* found = Find(method);
  return found ? found->name : nullptr;
}

void DeliverArcMember(int method, const MemberInfo& info, ByteStream& packed, uint16_t crc,
                      MemberSink& sink, ReadResult& result) {
  const Method* found = Find(method);
  MemberData member{info, nullptr, CrcKind::kArc, crc, {}, {}};
  if (found == nullptr) {
    member.refusal = "unknown packing method " + std::to_string(method);
  } else {
    member.decode = [&packed, &info, found](ByteOut& out) {
      return found->decode(packed, info.original_size, out);
    };
    member.crc_note = "damaged, or encrypted with a password";
  }
  DeliverMember(member, sink, result);
}

}  // namespace archive
