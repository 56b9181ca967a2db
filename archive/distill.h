// Distilled data (PAK method 11): LZ77 over an 8 KiB window, with literals, lengths and the
// end code in a Huffman tree that the data carries, and distances in a fixed prefix code
// whose extra bits grow with the output position.
#pragma once

#include <cstdint>
#include <string>

#include "archive/byte_out.h"
#include "archive/byte_source.h"

namespace archive {

// Decodes `packed` into `out` up to the end code. Returns why it stopped early, or an empty
// string.
std::string Undistill(ByteStream& packed, ByteOut& out);

}  // namespace archive
