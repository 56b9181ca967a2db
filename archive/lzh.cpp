#include "archive/lzh.h"

#include <array>
#include <string>
#include <vector>

namespace archive {
namespace {

constexpr int kWindowBits = 13;
constexpr size_t kWindowSize = size_t{1} << kWindowBits;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 256;
constexpr int kLiteralCodes = 256 + kMaxMatch + 1 - kMinMatch;  // literals and match lengths
constexpr int kLiteralCountBits = 9;
constexpr int kDistanceCodes = kWindowBits + 1;
constexpr int kDistanceCountBits = 4;
constexpr int kLengthCodes = 16 + 3;  // code lengths 0..16 and three run codes
constexpr int kLengthCountBits = 5;
constexpr int kMaxCodeLength = 16;
constexpr size_t kOutChunk = 64 * 1024;

struct LzhError {
  std::string reason;
};
// Thrown when the output reaches the caller's limit while the stream goes on.
struct LimitReached {};

// Reads the stream most significant bit first.
class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> input) : input_(input) {}
  unsigned Bits(int n) {
    if (pos_ + static_cast<uint64_t>(n) > input_.size() * 8)
      throw LzhError{"compressed data ends early"};
    unsigned v = 0;
    for (int i = 0; i < n; ++i, ++pos_) v = v << 1 | ((input_[pos_ / 8] >> (7 - pos_ % 8)) & 1);
    return v;
  }

 private:
  std::span<const uint8_t> input_;
  uint64_t pos_ = 0;
};

// A canonical Huffman code: shorter codes first, symbols of one length in their order.
class HuffmanCode {
 public:
  // A code of one symbol that takes no bits.
  void SetSingle(unsigned symbol) {
    single_ = true;
    single_symbol_ = symbol;
  }

  void Build(std::span<const uint8_t> lengths, const char* what) {
    single_ = false;
    counts_.fill(0);
    for (uint8_t len : lengths) ++counts_[len];
    counts_[0] = 0;
    int left = 1;
    for (int len = 1; len <= kMaxCodeLength; ++len) {
      left = left * 2 - counts_[len];
      if (left < 0) throw LzhError{std::string("oversubscribed ") + what + " code"};
    }
    if (left != 0) throw LzhError{std::string("incomplete ") + what + " code"};
    std::array<uint16_t, kMaxCodeLength + 2> offset{};
    for (int len = 1; len <= kMaxCodeLength; ++len) offset[len + 1] = offset[len] + counts_[len];
    symbols_.resize(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s] != 0) symbols_[offset[lengths[s]]++] = static_cast<uint16_t>(s);
  }

  unsigned Decode(BitReader& in) const {
    if (single_) return single_symbol_;
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxCodeLength; ++len) {
      code |= static_cast<int>(in.Bits(1));
      const int count = counts_[len];
      if (code - first < count) return symbols_[index + code - first];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    throw LzhError{"bad Huffman code"};  // unreachable with a complete code
  }

 private:
  bool single_ = true;
  unsigned single_symbol_ = 0;
  std::array<int, kMaxCodeLength + 1> counts_{};
  std::vector<uint16_t> symbols_;
};

class Decoder {
 public:
  Decoder(std::span<const uint8_t> input, uint64_t limit, const ByteWriter& out)
      : in_(input), limit_(limit), out_(out) {
    chunk_.reserve(kOutChunk);
  }

  void Run() {
    for (;;) {
      unsigned block_size = in_.Bits(16);
      if (block_size == 0) break;
      ReadLengthCode(kLengthCodes, kLengthCountBits, 3, lengths_code_, "code-length");
      ReadLiteralCode();
      ReadLengthCode(kDistanceCodes, kDistanceCountBits, -1, distance_code_, "distance");
      for (; block_size > 0; --block_size) {
        unsigned c = literal_code_.Decode(in_);
        if (c < 256) {
          Put(static_cast<uint8_t>(c));
        } else {
          CopyMatch(c - 256 + kMinMatch, ReadDistance());
        }
      }
    }
    Flush();
  }

  uint64_t produced() const { return produced_; }
  void Flush() {
    if (chunk_.empty()) return;
    out_(chunk_);
    chunk_.clear();
  }

 private:
  // Code lengths of the code-length and distance codes: 3 bits each, 7 and up in unary
  // beyond; after `skip_after` lengths a 2-bit count of zero lengths follows.
  void ReadLengthCode(int symbols, int count_bits, int skip_after, HuffmanCode& code,
                      const char* what) {
    const unsigned n = in_.Bits(count_bits);
    if (n == 0) {
      const unsigned symbol = in_.Bits(count_bits);
      if (symbol >= static_cast<unsigned>(symbols))
        throw LzhError{std::string("bad single ") + what + " symbol"};
      code.SetSingle(symbol);
      return;
    }
    if (n > static_cast<unsigned>(symbols)) throw LzhError{std::string("too many ") + what + "s"};
    std::array<uint8_t, kLengthCodes> lengths{};
    unsigned i = 0;
    while (i < n) {
      unsigned len = in_.Bits(3);
      if (len == 7)
        while (in_.Bits(1) == 1)
          if (++len > kMaxCodeLength) throw LzhError{std::string(what) + " length too long"};
      lengths[i++] = static_cast<uint8_t>(len);
      if (static_cast<int>(i) == skip_after) {
        i += in_.Bits(2);  // may pass n: the zeros run up to the sixth length
        if (i > static_cast<unsigned>(symbols))
          throw LzhError{std::string("too many ") + what + "s"};
      }
    }
    code.Build(std::span(lengths).first(symbols), what);
  }

  void ReadLiteralCode() {
    const unsigned n = in_.Bits(kLiteralCountBits);
    if (n == 0) {
      const unsigned symbol = in_.Bits(kLiteralCountBits);
      if (symbol >= kLiteralCodes) throw LzhError{"bad single literal symbol"};
      literal_code_.SetSingle(symbol);
      return;
    }
    if (n > kLiteralCodes) throw LzhError{"too many literal codes"};
    std::array<uint8_t, kLiteralCodes> lengths{};
    unsigned i = 0;
    while (i < n) {
      const unsigned c = lengths_code_.Decode(in_);
      unsigned zeros = 0;
      if (c == 0) {
        zeros = 1;
      } else if (c == 1) {
        zeros = in_.Bits(4) + 3;
      } else if (c == 2) {
        zeros = in_.Bits(kLiteralCountBits) + 20;
      } else {
        lengths[i++] = static_cast<uint8_t>(c - 2);
        continue;
      }
      if (i + zeros > kLiteralCodes) throw LzhError{"too many literal codes"};
      i += zeros;
    }
    literal_code_.Build(lengths, "literal");
  }

  unsigned ReadDistance() {
    const unsigned bits = distance_code_.Decode(in_);
    if (bits <= 1) return bits;
    return (1u << (bits - 1)) + in_.Bits(static_cast<int>(bits - 1));
  }

  void Put(uint8_t b) {
    if (produced_ >= limit_) throw LimitReached{};
    window_[produced_ % kWindowSize] = b;
    ++produced_;
    chunk_.push_back(b);
    if (chunk_.size() == kOutChunk) Flush();
  }

  // A match `distance` + 1 bytes back, possibly overlapping what it writes.
  void CopyMatch(unsigned length, unsigned distance) {
    if (distance >= produced_) throw LzhError{"match reaches before the start of the data"};
    for (unsigned k = 0; k < length; ++k) Put(window_[(produced_ - distance - 1) % kWindowSize]);
  }

  BitReader in_;
  uint64_t limit_;
  const ByteWriter& out_;
  HuffmanCode lengths_code_, literal_code_, distance_code_;
  std::array<uint8_t, kWindowSize> window_{};
  std::vector<uint8_t> chunk_;
  uint64_t produced_ = 0;
};

}  // namespace

CodecResult LzhDecode(std::span<const uint8_t> input, uint64_t limit, const ByteWriter& out) {
  CodecResult result;
  Decoder decoder(input, limit, out);
  try {
    decoder.Run();
  } catch (const LimitReached&) {
    decoder.Flush();
    result.cut = true;
  } catch (const LzhError& e) {
    decoder.Flush();
    result.ok = false;
    result.error = "LZH: " + e.reason;
  }
  result.produced = decoder.produced();
  return result;
}

}  // namespace archive
