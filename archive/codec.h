// What every codec of the library shares: where decoded bytes go and how decoding ended.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "archive/byte_source.h"

namespace archive {

// Receives decoded bytes in order, in chunks.
using ByteWriter = std::function<void(std::span<const uint8_t>)>;

// Every codec stops at the caller's limit (a member's stated size): what its stream holds
// beyond it is not decoded, and the member's CRC over the bytes delivered decides.
struct CodecResult {
  bool ok = true;
  std::string error;      // why decoding stopped, when !ok
  uint64_t produced = 0;  // bytes handed to the writer
  bool cut = false;       // the stream went on past the limit; the output stopped there
};

// Stored data: the bytes themselves, at most `limit` of them.
CodecResult CopyStored(ByteStream& input, uint64_t limit, const ByteWriter& out);

}  // namespace archive
