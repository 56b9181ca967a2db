// The first crunched methods of ARC (5, 6 and 7): LZW with fixed 12-bit codes, where each
// new string goes to the table slot that a hash of (prefix code, byte) picks.
#pragma once

#include <cstdint>
#include <string>

#include "archive/byte_out.h"
#include "archive/byte_source.h"

namespace archive {

enum class CrunchHash {
  kMidSquare,  // methods 5 and 6: middle 12 bits of ((prefix + byte) | 800h) squared
  kMultiply,   // method 7: (prefix + byte) * 15073, low 12 bits
};

// Decodes `packed` into `out` until its codes run out. Returns why it stopped early, or an
// empty string.
std::string UncrunchStatic(ByteStream& packed, CrunchHash hash, ByteOut& out);

}  // namespace archive
