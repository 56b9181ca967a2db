// Raw deflate data of a large member made in pieces on many threads at once, by libdeflate,
// which makes each piece a whole stream of its own: every piece other than the last is
// made to end byte-aligned in an empty stored block that is not the last, so that the
// pieces, in order, are one raw deflate stream.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct libdeflate_compressor;

namespace tools {

// The calling thread's own libdeflate compressor, made at its first use and kept for the
// thread's later members and pieces, at the level whose output is as small as zip's default,
// -6, makes on all the text tried (libdeflate's own 6 makes text of few distinct words 8%
// larger); throws std::bad_alloc where it cannot be made.
libdeflate_compressor& ThreadCompressor();

// The piece's bytes deflated (by ThreadCompressor), with no reference to any byte before them: the
// last piece ends the stream, any other ends on a byte with the stream going on. The same bytes on
// every thread. What libdeflate made is inflated again before it is used: nullopt when it does not
// decode to `bytes`.
std::optional<std::vector<uint8_t>> DeflateStreamPiece(std::span<const uint8_t> bytes, bool last);

}  // namespace tools
