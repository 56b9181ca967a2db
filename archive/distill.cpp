#include "archive/distill.h"

#include <array>
#include <memory>
#include <vector>

#include "archive/bit_reader.h"

namespace archive {

namespace {

constexpr int kMaxNodes = 0x274;
constexpr int kEndSymbol = 256;
constexpr int kFirstLength = 257;
constexpr int kMinMatch = 3;
constexpr size_t kWindowSize = 8192;
constexpr uint8_t kWindowFill = 0x20;  // what a distance reaching before the start reads

// The distance prefix code: the code (first bit = bit 0) and length of each of the 64
// high parts of a distance.
constexpr std::array<uint8_t, 64> kDistanceCodes = {
    0x00, 0x02, 0x04, 0x0c, 0x01, 0x06, 0x0a, 0x0e, 0x11, 0x16, 0x1a, 0x1e, 0x05, 0x09, 0x0d, 0x15,
    0x19, 0x1d, 0x25, 0x29, 0x2d, 0x35, 0x39, 0x3d, 0x03, 0x07, 0x0b, 0x13, 0x17, 0x1b, 0x23, 0x27,
    0x2b, 0x33, 0x37, 0x3b, 0x43, 0x47, 0x4b, 0x53, 0x57, 0x5b, 0x63, 0x67, 0x6b, 0x73, 0x77, 0x7b,
    0x0f, 0x1f, 0x2f, 0x3f, 0x4f, 0x5f, 0x6f, 0x7f, 0x8f, 0x9f, 0xaf, 0xbf, 0xcf, 0xdf, 0xef, 0xff,
};
constexpr std::array<uint8_t, 64> kDistanceLengths = {
    3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
};

struct DistanceSymbol {
  uint8_t value = 0;
  uint8_t length = 0;  // 0: no code begins with these 8 bits
};

// Maps every 8-bit look-ahead to the distance code that it begins with.
constexpr std::array<DistanceSymbol, 256> MakeDistanceTable() {
  std::array<DistanceSymbol, 256> table{};
  for (unsigned ahead = 0; ahead < 256; ++ahead) {
    for (unsigned value = 0; value < 64; ++value) {
      const unsigned mask = (1u << kDistanceLengths[value]) - 1;
      if ((ahead & mask) == kDistanceCodes[value]) {
        table[ahead] = {static_cast<uint8_t>(value), kDistanceLengths[value]};
      }
    }
  }
  return table;
}
constexpr std::array<DistanceSymbol, 256> kDistanceTable = MakeDistanceTable();

// Extra low bits of a distance: more as the output grows, up to 7 from 0FC4h on.
int ExtraDistanceBits(uint64_t position) {
  int extra = 0;
  while (extra < 7 && position >= (uint64_t{0x40} << extra) - 0x3C) ++extra;
  return extra;
}

class Window {
 public:
  explicit Window(ByteOut& out) : out_(out) { bytes_.fill(kWindowFill); }
  bool Push(uint8_t byte) {
    bytes_[position_++ % kWindowSize] = byte;
    return out_.Push(byte);
  }
  bool Copy(size_t distance, int length) {
    for (int i = 0; i < length; ++i) {
      if (!Push(bytes_[(position_ - distance) % kWindowSize])) return false;
    }
    return true;
  }
  uint64_t position() const { return position_; }
  bool Flush() { return out_.Flush(); }

 private:
  BufferedOut out_;
  std::array<uint8_t, kWindowSize> bytes_{};
  uint64_t position_ = kWindowSize;  // so that a distance before the start reads the fill
};

}  // namespace

std::string Undistill(ByteStream& packed, ByteOut& out) {
  std::array<uint8_t, 3> head{};
  if (!packed.Read(head)) return "no Huffman tree";
  const int nodes = head[0] | (head[1] << 8);
  const int node_bits = head[2];
  if (nodes < 2 || nodes > kMaxNodes) {
    return "Huffman tree of " + std::to_string(nodes) + " nodes (2 to 628)";
  }
  if (node_bits < 1 || node_bits > 16) {
    return "Huffman tree entries of " + std::to_string(node_bits) + " bits (1 to 16)";
  }
  LsbBitReader bits(packed);
  std::vector<int> tree(static_cast<size_t>(nodes));
  for (int& entry : tree) {
    uint32_t value = 0;
    if (!bits.Read(node_bits, value)) return "Huffman tree cut short";
    entry = static_cast<int>(value);
  }

  auto window = std::make_unique<Window>(out);
  const uint64_t start = window->position();
  while (true) {
    // Walk from the root (entry nodes - 2): entries below `nodes` are pairs of children,
    // the others leaves of symbol (entry - nodes).
    int symbol = nodes - 2;
    while (symbol < nodes) {
      uint32_t bit = 0;
      if (!bits.Read(1, bit)) return "data ends before the end code";
      if (symbol + int(bit) >= nodes) return "Huffman tree walks outside its entries";
      symbol = tree[size_t(symbol) + bit];
    }
    symbol -= nodes;
    if (symbol == kEndSymbol) break;
    if (symbol < kEndSymbol) {
      if (!window->Push(static_cast<uint8_t>(symbol))) return "output refused";
      continue;
    }
    const int length = symbol - kFirstLength + kMinMatch;
    const DistanceSymbol high = kDistanceTable[bits.Peek(8)];
    if (high.length == 0 || !bits.Skip(high.length)) return "bad distance code";
    const int extra = ExtraDistanceBits(window->position() - start);
    uint32_t low = 0;
    if (!bits.Read(extra, low)) return "data ends inside a distance";
    const size_t distance = (size_t{high.value} << extra) + low + 1;
    if (!window->Copy(distance, length)) return "output refused";
  }
  if (!window->Flush()) return "output refused";
  return {};
}

}  // namespace archive
