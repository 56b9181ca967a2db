/*
 * Hands stored chunks straight from the stream's buffer to the output, with no copy in between.
 */
#include "archive/codec.h"

#include <algorithm>

namespace archive {

CodecResult CopyStored(ByteStream& input, uint64_t limit, ByteOut& out) {
  CodecResult result;
  while (result.produced < limit) {
    const auto chunk =
        input.Take(static_cast<size_t>(std::min<uint64_t>(limit - result.produced, kSourceBuffer)));
    if (chunk.empty()) break;
    // Counted before Put, so a refused chunk is included.
    result.produced += chunk.size();
    if (!out.Put(chunk)) break;
  }
  result.cut = input.left() > 0;
  return result;
}

}  // namespace archive
