#include "archive/lzh.h"

#include <array>
#include <cstring>
#include <memory>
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
constexpr size_t kBufferSize = kWindowSize + kOutChunk;
constexpr size_t kSlack = 8;  // a match copied eight bytes at a time writes up to 7 beyond

struct LzhError {
  std::string reason;
};
// Thrown when the output reaches the caller's limit while the stream goes on.
struct LimitReached {};

// Reads the stream most significant bit first, through a 64-bit buffer.
class BitReader {
 public:
  explicit BitReader(ByteStream& input) : input_(input) {}
  // The next `n` bits (1 to 16) without taking them; bits past the end read as 0.
  unsigned Peek(int n) {
    if (held_ < n) Refill();
    return static_cast<unsigned>(bits_ >> (64 - n));
  }
  // Takes `n` bits (0 to 16).
  void Skip(int n) {
    if (held_ < n) Refill();
    if (held_ < n) throw LzhError{"compressed data ends early"};
    bits_ <<= n;
    held_ -= n;
  }
  unsigned Bits(int n) {
    if (n == 0) return 0;
    const unsigned v = Peek(n);
    Skip(n);
    return v;
  }

 private:
  // Eight bytes in one load when the input has them at hand, else a byte at a time.
  void Refill() {
    const auto ahead = input_.Ahead();
    if (ahead.size() >= 8) {
      uint64_t word;
      std::memcpy(&word, ahead.data(), sizeof word);
      word = __builtin_bswap64(word);  // the first byte on top
      const int take = (63 - held_) / 8;
      bits_ |= (word >> (64 - 8 * take)) << (64 - 8 * take - held_);
      held_ += 8 * take;
      input_.Advance(static_cast<size_t>(take));
      return;
    }
    RefillSlowly();
  }

  [[gnu::noinline]] void RefillSlowly() {
    while (held_ <= 56) {
      const auto bytes = input_.Take(static_cast<size_t>((64 - held_) / 8));
      if (bytes.empty()) return;
      for (const uint8_t byte : bytes) {
        bits_ |= uint64_t{byte} << (56 - held_);
        held_ += 8;
      }
    }
  }

  ByteStream& input_;
  uint64_t bits_ = 0;  // the next bits, first one at the top
  int held_ = 0;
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
    BuildTable();
  }

  [[gnu::always_inline]] unsigned Decode(BitReader& in) const {
    if (single_) return single_symbol_;
    const Entry entry = table_[in.Peek(kTableBits)];
    if (entry.length != 0) {
      in.Skip(entry.length);
      return entry.symbol;
    }
    return DecodeLong(in);
  }

 private:
  // The symbol whose code the next kTableBits bits begin with, and its length; length 0
  // for the prefixes of longer codes.
  struct Entry {
    uint16_t symbol;
    uint8_t length;
  };
  static constexpr int kTableBits = 11;

  void BuildTable() {
    table_.assign(size_t{1} << kTableBits, Entry{0, 0});
    unsigned code = 0;
    size_t index = 0;
    for (int len = 1; len <= kMaxCodeLength; ++len) {
      for (int i = 0; i < counts_[len]; ++i, ++code, ++index) {
        if (len > kTableBits) continue;
        const size_t from = size_t{code} << (kTableBits - len);
        const size_t to = size_t{code + 1} << (kTableBits - len);
        for (size_t at = from; at < to; ++at)
          table_[at] = {symbols_[index], static_cast<uint8_t>(len)};
      }
      code <<= 1;
    }
  }

  // A code longer than the table: bit by bit through the canonical order.
  unsigned DecodeLong(BitReader& in) const {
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

  bool single_ = true;
  unsigned single_symbol_ = 0;
  std::array<int, kMaxCodeLength + 1> counts_{};
  std::vector<uint16_t> symbols_;
  std::vector<Entry> table_;
};

class Decoder {
 public:
  Decoder(ByteStream& input, uint64_t limit, ByteOut& out) : in_(input), limit_(limit), out_(out) {}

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
    if (at_ == flushed_) return;
    // Once the output refuses bytes, the limit is where the decoder stands.
    if (!out_.Put({buffer_.get() + flushed_, at_ - flushed_})) limit_ = produced_;
    flushed_ = at_;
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

  // The output goes into a buffer that keeps the window before it: the bytes from
  // `flushed_` on are not handed on yet; before the buffer fills, they are, and the last
  // window's worth moves to its start.
  void Put(uint8_t b) {
    if (produced_ >= limit_) throw LimitReached{};
    if (at_ == kBufferSize) Slide();
    buffer_[at_++] = b;
    ++produced_;
  }

  // A match `distance` + 1 bytes back, possibly overlapping what it writes.
  void CopyMatch(unsigned length, unsigned distance) {
    if (distance >= produced_) throw LzhError{"match reaches before the start of the data"};
    const bool cut = length > limit_ - produced_;
    if (cut) length = static_cast<unsigned>(limit_ - produced_);
    if (kBufferSize - at_ < length) Slide();
    uint8_t* to = buffer_.get() + at_;
    const uint8_t* from = to - distance - 1;
    if (distance + 1 >= 8) {  // eight at a time: each step reads only bytes written before it
      for (unsigned k = 0; k < length; k += 8) {
        uint64_t word;
        std::memcpy(&word, from + k, sizeof word);
        std::memcpy(to + k, &word, sizeof word);
      }
    } else {
      for (unsigned k = 0; k < length; ++k) to[k] = from[k];
    }
    at_ += length;
    produced_ += length;
    if (cut) throw LimitReached{};
  }

  void Slide() {
    Flush();
    std::memmove(buffer_.get(), buffer_.get() + at_ - kWindowSize, kWindowSize);
    at_ = flushed_ = kWindowSize;
  }

  BitReader in_;
  uint64_t limit_;
  ByteOut& out_;
  HuffmanCode lengths_code_, literal_code_, distance_code_;
  // Not cleared: no match reaches before the first byte written.
  std::unique_ptr<uint8_t[]> buffer_ =
      std::make_unique_for_overwrite<uint8_t[]>(kWindowSize + kOutChunk + kSlack);
  size_t at_ = kWindowSize;  // a window of zeros before the start, never read
  size_t flushed_ = kWindowSize;
  uint64_t produced_ = 0;
};

}  // namespace

CodecResult LzhDecode(ByteStream& input, uint64_t limit, ByteOut& out) {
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
    result.error = e.reason;
  }
  result.produced = decoder.produced();
  return result;
}

}  // namespace archive
