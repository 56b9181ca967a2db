// Crushed data (PAK method 10 before its run-length stage): LZW of up to 8192 strings whose
// codes grow from 1 to 13 bits, with two code layouts chosen by how often strings occurred
// lately, and least-used strings replaced once the table is full.
#pragma once

#include <cstdint>
#include <string>

#include "archive/byte_out.h"
#include "archive/byte_source.h"

namespace archive {

// Decodes `packed` into `out` up to the end code. Returns why it stopped early, or an empty
// string.
std::string Uncrush(ByteStream& packed, ByteOut& out);

}  // namespace archive
