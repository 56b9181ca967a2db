// What every codec of the library shares: where decoded bytes go and how decoding ended.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace archive {

// Receives decoded bytes in order, in chunks.
using ByteWriter = std::function<void(std::span<const uint8_t>)>;

struct CodecResult {
  bool ok = true;
  std::string error;      // why decoding stopped, when !ok
  uint64_t produced = 0;  // bytes handed to the writer
};

// The reason a codec gives when the data would go beyond the caller's limit.
inline constexpr const char* kExceedsStatedSize = "data exceeds stated size";

// Stored data: the bytes themselves, at most `limit` of them.
CodecResult CopyStored(std::span<const uint8_t> input, uint64_t limit, const ByteWriter& out);

}  // namespace archive
