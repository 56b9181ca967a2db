// Sorting many texts that share long prefixes (a directory of `dancing to chips NNNN.mod`):
// eight bytes at a time, as numbers, each run of texts that agree on eight bytes by the
// next eight, so that a comparison costs the same however long the prefix the texts share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace machine {

// An item to sort, known by its index, with eight bytes of its text as a number.
struct ChunkKey {
  uint64_t chunk = 0;
  size_t index = 0;
};

// Sorts the keys by the texts that `byte_at(index, at)` gives byte by byte: 0 once a text has
// ended, and a text holds no 0 of its own. Keys whose texts are equal are handed, as a run,
// to `sort_equal`.
template <typename ByteAt, typename SortEqual>
void SortByChunks(std::span<ChunkKey> keys, const ByteAt& byte_at, const SortEqual& sort_equal,
                  size_t at = 0) {
  for (ChunkKey& key : keys) {
    key.chunk = 0;
    for (size_t i = at; i < at + 8; ++i) key.chunk = key.chunk << 8 | byte_at(key.index, i);
  }
  const auto by_chunk = [](const ChunkKey& a, const ChunkKey& b) { return a.chunk < b.chunk; };
  const auto [least, most] = std::minmax_element(keys.begin(), keys.end(), by_chunk);
  if (least != keys.end() && least->chunk != most->chunk)
    std::sort(keys.begin(), keys.end(), by_chunk);
  for (auto run = keys.begin(); run != keys.end();) {
    const uint64_t chunk = run->chunk;
    const auto end =
        std::find_if(run, keys.end(), [&](const ChunkKey& key) { return key.chunk != chunk; });
    if (end - run > 1) {
      // A chunk that ends in 0 ends the texts that agree on it: they are equal.
      if ((chunk & 0xFF) == 0)
        sort_equal(std::span<ChunkKey>(run, end));
      else
        SortByChunks(std::span<ChunkKey>(run, end), byte_at, sort_equal, at + 8);
    }
    run = end;
  }
}

}  // namespace machine
