// LZH as ZOO's method 2 writes it (the -lh5- layout): LZ77 over an 8 KB window, with
// static Huffman codes sent at the start of each block, bits read most significant first.
#pragma once

#include <cstdint>

#include "archive/byte_source.h"
#include "archive/codec.h"

namespace archive {

// Decodes `input` up to its end-of-data block (a block of size 0) or up to `limit` bytes,
// where it stops (`cut` tells that the stream went on). Never reads beyond `input`'s end; memory
// stays bounded: the window, the code tables and one output buffer.
CodecResult LzhDecode(ByteStream& input, uint64_t limit, ByteOut& out);

}  // namespace archive
