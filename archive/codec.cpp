#include "archive/codec.h"

#include <algorithm>

namespace archive {

CodecResult CopyStored(ByteStream& input, uint64_t limit, const ByteWriter& out) {
  CodecResult result;
  while (result.produced < limit) {
    const auto chunk =
        input.Take(static_cast<size_t>(std::min<uint64_t>(limit - result.produced, kSourceBuffer)));
    if (chunk.empty()) break;
    out(chunk);
    result.produced += chunk.size();
  }
  result.cut = input.left() > 0;
  return result;
}

}  // namespace archive
