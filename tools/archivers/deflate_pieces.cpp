#include "tools/archivers/deflate_pieces.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>

namespace tools {
namespace {

constexpr int kLevel = 7;

// Where the last block's header begins in a raw deflate stream, and how many bits of its
// last byte are left over, found by inflating it block by block; nullopt unless it is one
// whole stream that fills `deflated` and decodes to exactly `bytes`.
struct StreamEnd {
  uint64_t last_header = 0;  // the bit, from the first byte's lowest
  int unused_bits = 0;
};

std::optional<StreamEnd> FindStreamEnd(std::span<const uint8_t> deflated,
                                       std::span<const uint8_t> bytes) {
  z_stream stream = {};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  // One byte more than the piece shows a stream that goes on past it.
  std::unique_ptr<uint8_t[]> out(new uint8_t[bytes.size() + 1]);
  stream.next_in = const_cast<Bytef*>(deflated.data());
  stream.avail_in = static_cast<uInt>(deflated.size());
  stream.next_out = out.get();
  stream.avail_out = static_cast<uInt>(bytes.size() + 1);
  std::optional<StreamEnd> end;
  uint64_t header = 0;  // the first block's is the first bit
  for (;;) {
    // Z_BLOCK comes back at each block's end, with the bits left over of the last byte
    // read, 64 when that block was the last and 128 at a block's end.
    const int status = inflate(&stream, Z_BLOCK);
    if (status != Z_OK) break;
    if ((stream.data_type & 128) == 0) continue;
    const uint64_t read = static_cast<uint64_t>(stream.next_in - deflated.data());
    const int unused = stream.data_type & 7;
    if (stream.data_type & 64) {
      if (stream.avail_in == 0 && stream.total_out == bytes.size() &&
          std::memcmp(out.get(), bytes.data(), bytes.size()) == 0)
        end = StreamEnd{header, unused};
      break;
    }
    header = 8 * read - static_cast<uint64_t>(unused);
  }
  inflateEnd(&stream);
  return end;
}

}  // namespace

libdeflate_compressor& ThreadCompressor() {
  thread_local std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)>
      compressor(nullptr, &libdeflate_free_compressor);
  if (!compressor) compressor.reset(libdeflate_alloc_compressor(kLevel));
  if (!compressor) throw std::bad_alloc();
  return *compressor;
}

std::optional<std::vector<uint8_t>> DeflateStreamPiece(std::span<const uint8_t> bytes, bool last) {
  libdeflate_compressor& compressor = ThreadCompressor();
  // Room for the empty stored block too.
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(&compressor, bytes.size()) + 5);
  const size_t made =
      libdeflate_deflate_compress(&compressor, bytes.data(), bytes.size(), out.data(), out.size());
  if (made == 0) return std::nullopt;
  out.resize(made);
  const auto end = FindStreamEnd(out, bytes);
  if (!end) return std::nullopt;
  if (!last) {
    // The last block is not the last after all, and an empty stored block behind it (its
    // header of three 0 bits, the rest of that byte, then length 0 and its complement)
    // ends the piece on a byte, as a sync flush does.
    out[end->last_header / 8] &= static_cast<uint8_t>(~(1u << (end->last_header % 8)));
    const int used = (8 - end->unused_bits) % 8;
    if (used > 0) out.back() &= static_cast<uint8_t>((1u << used) - 1);
    if (used == 0 || used > 5) out.push_back(0);
    for (const uint8_t b : {0x00, 0x00, 0xFF, 0xFF}) out.push_back(b);
  }
  out.shrink_to_fit();
  return out;
}

}  // namespace tools
