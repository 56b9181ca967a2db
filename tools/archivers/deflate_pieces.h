// Raw deflate data of a large member made in pieces on many threads at once, by libdeflate,
// which makes each piece a whole stream of its own: every piece other than the last is
// made to end byte-aligned in an empty stored block that is not the last, so that the
// pieces, in order, are one raw deflate stream.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tools {

// The piece's bytes deflated (at libdeflate's level 7, by a compressor of the calling
// thread's own), with no reference to any byte before them: the last piece ends the stream,
// any other ends on a byte with the stream going on. The same bytes on every thread. What
// libdeflate made is inflated again before it is used: nullopt when it does not decode to
// `bytes`.
std::optional<std::vector<uint8_t>> DeflateStreamPiece(std::span<const uint8_t> bytes, bool last);

}  // namespace tools
