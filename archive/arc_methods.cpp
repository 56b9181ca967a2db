#include "archive/arc_methods.h"

#include <array>
#include <cstdio>

#include "archive/byte_out.h"
#include "archive/crunch_static.h"
#include "archive/crush.h"
#include "archive/distill.h"
#include "archive/lzw.h"
#include "archive/rle90.h"
#include "archive/squeeze.h"

namespace archive {

namespace {

using Decoder = std::string (*)(ByteStream& packed, uint64_t original_size, ByteOut& out);

// Hands on the bytes themselves, a buffer at a time, until the receiver refuses more.
void CopyAll(ByteStream& packed, ByteOut& out) {
  for (auto chunk = packed.Take(kSourceBuffer); !chunk.empty(); chunk = packed.Take(kSourceBuffer))
    if (!out.Put(chunk)) return;
}

std::string Store(ByteStream& packed, uint64_t, ByteOut& out) {
  CopyAll(packed, out);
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
    CopyAll(packed, rle);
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
  bool refused = false;
  const LzwResult result = LzwDecode(mode, packed, limit, [&](std::span<const uint8_t> bytes) {
    if (!refused) refused = !out.Put(bytes);
  });
  if (refused) return "output refused";
  if (result.ok) return {};
  // The engine names its mode; the member's message names the method already.
  const std::string prefix = mode.name + std::string(": ");
  return result.error.starts_with(prefix) ? result.error.substr(prefix.size()) : result.error;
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

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04Xh", value & 0xFFFF);
  return text;
}

}  // namespace

const char* ArcMethodName(int method) {
  const Method* found = Find(method);
  return found ? found->name : nullptr;
}

std::string DecodeArcMember(int method, ByteStream& packed, uint64_t original_size, uint16_t crc,
                            MemberSink& sink) {
  const Method* found = Find(method);
  if (!found) return "unknown packing method " + std::to_string(method);
  MemberOutput out(sink, original_size);
  const std::string error = found->decode(packed, original_size, out);
  const std::string what = found->name + std::string(" data");
  // The stated size ends the member: what its stream holds beyond it does not count.
  if (out.count() < original_size) {
    if (!error.empty()) return what + ": " + error;
    return what + " decodes to " + std::to_string(out.count()) + " bytes, not the stated " +
           std::to_string(original_size);
  }
  if (out.crc() != crc) {
    const std::string bad_crc = "bad CRC " + Hex4(out.crc()) + ", the header states " + Hex4(crc);
    if (out.overflowed()) {
      return what + " decodes to more than the stated " + std::to_string(original_size) +
             " bytes, and those have a " + bad_crc;
    }
    return bad_crc + " (damaged, or encrypted with a password)";
  }
  return {};
}

}  // namespace archive
