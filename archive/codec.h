// What every codec of the library shares: packed bytes come from a ByteStream, decoded
// bytes go to a ByteOut, and the codecs that stop at a limit say how they ended.
#pragma once

#include <cstdint>
#include <string>

#include "archive/byte_out.h"
#include "archive/byte_source.h"

namespace archive {

// A codec that stops at the caller's limit: what its stream holds beyond it is not decoded.
struct CodecResult {
  bool ok = true;
  std::string error;      // why decoding stopped, when !ok
  uint64_t produced = 0;  // bytes handed to the output
  bool cut = false;       // the stream went on past the limit; the output stopped there
};

// Stored data: the bytes themselves, at most `limit` of them.
CodecResult CopyStored(ByteStream& input, uint64_t limit, ByteOut& out);

}  // namespace archive
