// Squeezed data (ARC method 4 before its run-length stage): a Huffman tree, then the codes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "archive/byte_out.h"

namespace archive {

// Decodes `packed` into `out` up to the end code (or the end of the data). Returns why it
// stopped early, or an empty string.
std::string Unsqueeze(std::span<const uint8_t> packed, ByteOut& out);

}  // namespace archive
