#include "archive/codec.h"

namespace archive {

CodecResult CopyStored(std::span<const uint8_t> input, uint64_t limit, const ByteWriter& out) {
  CodecResult result;
  if (input.size() > limit) {
    input = input.first(limit);
    result.cut = true;
  }
  if (!input.empty()) out(input);
  result.produced = input.size();
  return result;
}

}  // namespace archive
