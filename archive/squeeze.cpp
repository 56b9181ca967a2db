#include "archive/squeeze.h"

#include <array>
#include <vector>

#include "archive/bit_reader.h"

namespace archive {

namespace {

// The tree: node count (16 bits), then two 16-bit children per node. A child >= 0 is a node
// index; a child < 0 is the leaf -(value + 1), where value 256 ends the data.
constexpr int kEndValue = 256;
constexpr int kMaxNodes = 256;
constexpr int kLookBits = 10;

}  // namespace

std::string Unsqueeze(ByteStream& packed, ByteOut& out) {
  std::array<uint8_t, 2> count{};
  if (!packed.Read(count)) return "no Huffman tree";
  const int nodes = count[0] | (count[1] << 8);
  if (nodes > kMaxNodes) return "Huffman tree of " + std::to_string(nodes) + " nodes (at most 256)";
  std::vector<uint8_t> children(4 * size_t(nodes));
  if (!packed.Read(children)) return "Huffman tree cut short";
  if (nodes == 0) return {};  // nothing but the end code
  std::vector<std::array<int, 2>> tree(static_cast<size_t>(nodes));
  for (int i = 0; i < nodes; ++i) {
    for (int side = 0; side < 2; ++side) {
      const size_t at = 4 * size_t(i) + 2 * size_t(side);
      const int child = static_cast<int16_t>(children[at] | (children[at + 1] << 8));
      if (child >= nodes || child < -(kEndValue + 1)) {
        return "Huffman tree node " + std::to_string(i) + " points outside the tree";
      }
      tree[size_t(i)][size_t(side)] = child;
    }
  }
  // A table of the first kLookBits bits from the root: the symbol they begin with and its
  // code's length, or the node they lead to.
  struct Step {
    int16_t value;   // a symbol (0 to 256), or a node when `node`
    uint8_t length;  // bits taken
    bool node;
  };
  std::vector<Step> steps(size_t{1} << kLookBits);
  for (uint32_t ahead = 0; ahead < steps.size(); ++ahead) {
    int at = 0;
    Step step{0, kLookBits, true};
    for (int i = 0; i < kLookBits; ++i) {
      const int child = tree[size_t(at)][ahead >> i & 1];
      if (child < 0) {
        step = {static_cast<int16_t>(-(child + 1)), static_cast<uint8_t>(i + 1), false};
        break;
      }
      at = child;
    }
    if (step.node) step.value = static_cast<int16_t>(at);
    steps[ahead] = step;
  }

  LsbBitReader bits(packed);
  BufferedOut buffered(out);
  while (true) {
    const Step step = steps[bits.Peek(kLookBits)];
    if (!bits.Skip(step.length)) break;  // the data ends inside a code
    int value = step.value;
    if (step.node) {  // a long code: the rest bit by bit
      int at = value;
      uint32_t bit = 0;
      while (at >= 0 && bits.Read(1, bit)) at = tree[size_t(at)][bit];
      if (at >= 0) break;
      value = -(at + 1);
    }
    if (value == kEndValue) break;
    if (!buffered.Push(static_cast<uint8_t>(value))) return "output refused";
  }
  if (!buffered.Flush()) return "output refused";
  return {};
}

}  // namespace archive
