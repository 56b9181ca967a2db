#include "archive/arc_methods.h"

#include <array>
#include <cstdio>

#include "archive/byte_out.h"
#include "archive/crunch_static.h"
#include "archive/crush.h"
#include "archive/distill.h"
#include "archive/rle90.h"
#include "archive/squeeze.h"

namespace archive {

namespace {

using Decoder = std::string (*)(std::span<const uint8_t> packed, uint64_t original_size,
                                ByteOut& out);

std::string Store(std::span<const uint8_t> packed, uint64_t, ByteOut& out) {
  out.Put(packed);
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

std::string Unpack(std::span<const uint8_t> packed, uint64_t, ByteOut& out) {
  return ThroughRle90(out, [&](ByteOut& rle) {
    rle.Put(packed);
    return std::string();
  });
}

std::string Unsqueeze(std::span<const uint8_t> packed, uint64_t, ByteOut& out) {
  return ThroughRle90(out, [&](ByteOut& rle) { return archive::Unsqueeze(packed, rle); });
}

std::string UncrunchOld(std::span<const uint8_t> packed, uint64_t, ByteOut& out) {
  return UncrunchStatic(packed, CrunchHash::kMidSquare, out);
}

std::string UncrunchOldRle(std::span<const uint8_t> packed, uint64_t, ByteOut& out) {
  return ThroughRle90(
      out, [&](ByteOut& rle) { return UncrunchStatic(packed, CrunchHash::kMidSquare, rle); });
}

std::string UncrunchFastHash(std::span<const uint8_t> packed, uint64_t, ByteOut& out) {
  return ThroughRle90(
      out, [&](ByteOut& rle) { return UncrunchStatic(packed, CrunchHash::kMultiply, rle); });
}

std::string Uncrush(std::span<const uint8_t> packed, uint64_t, ByteOut& out) {
  return ThroughRle90(out, [&](ByteOut& rle) { return archive::Uncrush(packed, rle); });
}

std::string Undistill(std::span<const uint8_t> packed, uint64_t, ByteOut& out) {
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

std::string DecodeArcMember(int method, std::span<const uint8_t> packed, uint64_t original_size,
                            uint16_t crc, MemberSink& sink) {
  const Method* found = Find(method);
  if (!found) return "unknown packing method " + std::to_string(method);
  MemberOutput out(sink, original_size);
  const std::string error = found->decode(packed, original_size, out);
  const std::string what = found->name + std::string(" data");
  if (out.overflowed()) {
    return what + " decodes to more than the stated " + std::to_string(original_size) + " bytes";
  }
  if (!error.empty()) return what + ": " + error;
  if (out.count() != original_size) {
    return what + " decodes to " + std::to_string(out.count()) + " bytes, not the stated " +
           std::to_string(original_size);
  }
  if (out.crc() != crc) {
    return "bad CRC " + Hex4(out.crc()) + ", the header states " + Hex4(crc) +
           " (damaged, or encrypted with a password)";
  }
  return {};
}

}  // namespace archive
