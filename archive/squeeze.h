// Squeezed data (ARC method 4 before its run-length stage): a Huffman tree, then the codes.
#pragma once

#include <cstdint>
#include <string>

#include "archive/byte_out.h"
#include "archive/byte_source.h"

namespace archive {

// Decodes `packed` into `out` up to the end code (or the end of the data). Returns why it
// stopped early, or an empty string.
std::string Unsqueeze(ByteStream& packed, ByteOut& out);

}  // namespace archive
