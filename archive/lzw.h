// Dynamic LZW decoding, one engine for the variants of the DOS archivers.
#pragma once

#include <cstdint>

#include "archive/byte_source.h"
#include "archive/codec.h"

namespace archive {

// How one variant lays out its code stream. Codes are packed least significant bit first;
// every variant starts at 9 bits, uses code 256 to clear the table, and widens the code
// after the entry 2^width is created.
struct LzwMode {
  int max_width;      // widest code (the table holds 2^max_width entries)
  bool has_end_code;  // code 257 ends the data (and new entries start at 258)
  bool code_groups;   // Unix compress heritage: codes come in groups of 8; a width change
                      // or a clear skips the rest of the current group
  bool width_byte;    // the stream opens with one byte holding max_width
};

// ZOO method 1 and MDCD method 1: 9 to 13 bits, CLEAR 256, END 257, first free 258.
inline constexpr LzwMode kLzwZoo{13, true, false, false};
// ARC method 9 (squashed): 9 to 13 bits, CLEAR 256, first free 257, no end code.
inline constexpr LzwMode kLzwArcSquashed{13, false, true, false};
// ARC method 8 (crunched): a width byte (12), then 9 to 12 bits as squashed; the ARC reader
// expands the 90h run-length coding of its output.
inline constexpr LzwMode kLzwArcCrunched{12, false, true, true};

using LzwResult = CodecResult;

// Decodes `input` (never reads beyond its end) and hands the bytes to `out`, up to `limit` of
// them, or until `out` refuses more: there it stops (`cut` tells that the stream went on). A stream
// with an end code that ends before it and before the limit is an error. Memory stays bounded
// whatever the input: one table of 2^max_width entries and one output buffer. The caller compares
// `produced` with the size it expects.
LzwResult LzwDecode(const LzwMode& mode, ByteStream& input, uint64_t limit, ByteOut& out);

}  // namespace archive
