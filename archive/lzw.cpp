#include "archive/lzw.h"

#include <algorithm>
#include <vector>

namespace archive {
namespace {

constexpr unsigned kClear = 256;
constexpr unsigned kEnd = 257;
constexpr int kMinWidth = 9;
constexpr int kGroupCodes = 8;
constexpr size_t kOutChunk = 64 * 1024;

// Reads codes least significant bit first, optionally in compress-style groups.
class CodeReader {
 public:
  CodeReader(ByteStream& input, bool groups) : input_(input), groups_(groups) {}

  // False when fewer than `width` bits remain.
  bool Read(int width, unsigned& code) {
    if (held_ < width && !Fill(width)) return false;
    code = static_cast<unsigned>(bits_ & ((uint64_t{1} << width) - 1));
    bits_ >>= width;
    held_ -= width;
    ++codes_in_group_;
    return true;
  }

  // The width is about to change: in group mode, skip what is left of the current group.
  void EndGroup(int width) {
    if (groups_ && codes_in_group_ % kGroupCodes != 0)
      SkipBits(static_cast<uint64_t>(kGroupCodes - codes_in_group_ % kGroupCodes) * width);
    codes_in_group_ = 0;
  }

 private:
  // Out of the decoding loop, which keeps its table work inlined.
  [[gnu::noinline]] bool Fill(int width) {
    while (held_ <= 56) {
      const auto bytes = input_.Take(static_cast<size_t>((64 - held_) / 8));
      if (bytes.empty()) break;
      for (const uint8_t byte : bytes) {
        bits_ |= uint64_t{byte} << held_;
        held_ += 8;
      }
    }
    return held_ >= width;
  }

  void SkipBits(uint64_t count) {
    if (count <= static_cast<uint64_t>(held_)) {
      bits_ >>= count;
      held_ -= static_cast<int>(count);
      return;
    }
    count -= static_cast<uint64_t>(held_);
    bits_ = 0;
    held_ = 0;
    if (!input_.Skip(count / 8)) return;  // past the end: no code is left
    const int rest = static_cast<int>(count % 8);
    if (rest > 0 && Fill(rest)) {
      bits_ >>= rest;
      held_ -= rest;
    } else if (rest > 0) {
      held_ = 0;
      bits_ = 0;
    }
  }

  ByteStream& input_;
  bool groups_;
  uint64_t bits_ = 0;
  int held_ = 0;
  unsigned codes_in_group_ = 0;
};

// Collects output in a fixed buffer and stops at the caller's limit.
class Output {
 public:
  Output(uint64_t limit, ByteOut& out) : limit_(limit), out_(out) { buffer_.reserve(kOutChunk); }
  // Room for `n` more bytes at the end of the buffer.
  uint8_t* Append(size_t n) {
    if (buffer_.size() + n > kOutChunk) Flush();
    buffer_.resize(buffer_.size() + n);
    return buffer_.data() + buffer_.size() - n;
  }
  // Bytes the limit still takes (none once the output refused bytes).
  uint64_t room() const { return limit_ - produced_ - buffer_.size(); }
  void Flush() {
    if (buffer_.empty()) return;
    if (!out_.Put(buffer_)) limit_ = produced_ + buffer_.size();
    produced_ += buffer_.size();
    buffer_.clear();
  }
  uint64_t produced() const { return produced_; }

 private:
  uint64_t limit_;
  ByteOut& out_;
  std::vector<uint8_t> buffer_;
  uint64_t produced_ = 0;
};

struct Entry {
  uint16_t prefix;
  uint16_t length;
  uint8_t suffix;
  uint8_t first;
};

class Decoder {
 public:
  Decoder(const LzwMode& mode, ByteStream& input, Output& output)
      : mode_(mode),
        reader_(input, mode.code_groups),
        output_(output),
        table_(size_t{1} << mode.max_width),
        first_free_(mode.has_end_code ? kEnd + 1 : kClear + 1) {
    for (unsigned c = 0; c < 256; ++c)
      table_[c] = {0, 1, static_cast<uint8_t>(c), static_cast<uint8_t>(c)};
    Reset();
  }

  // Empty string on success, otherwise the reason.
  std::string Run() {
    unsigned code;
    while (reader_.Read(width_, code)) {
      if (mode_.has_end_code && code == kEnd) return {};
      if (output_.room() == 0) {  // the limit is reached: the rest is not decoded
        cut_ = true;
        return {};
      }
      if (code == kClear) {
        reader_.EndGroup(width_);
        Reset();
        continue;
      }
      bool added = false;
      if (!have_prev_) {
        if (code >= 256) return "first code after a reset is " + std::to_string(code);
      } else if (code > next_free_) {
        return "code " + std::to_string(code) + " beyond next free code " +
               std::to_string(next_free_);
      } else if (code == next_free_) {
        AddEntry(table_[prev_].first);  // a string followed by its own first byte
        added = true;
      }
      if (!Emit(code)) return {};  // the limit is reached: the rest is not decoded
      if (have_prev_ && !added) AddEntry(table_[code].first);
      prev_ = code;
      have_prev_ = true;
    }
    if (mode_.has_end_code && output_.room() > 0) return "compressed data ends without an end code";
    return {};
  }

  bool cut() const { return cut_; }

 private:
  void Reset() {
    width_ = kMinWidth;
    next_free_ = first_free_;
    have_prev_ = false;
  }

  void AddEntry(uint8_t last) {
    if (next_free_ >= table_.size()) return;  // table full: it stays as it is until a clear
    const Entry& p = table_[prev_];
    table_[next_free_] = {static_cast<uint16_t>(prev_), static_cast<uint16_t>(p.length + 1), last,
                          p.first};
    ++next_free_;
    if (next_free_ >= (1u << width_) && width_ < mode_.max_width) {
      reader_.EndGroup(width_);
      ++width_;
    }
  }

  // Writes the string of `code`; false when the limit cut it (its first part is written).
  bool Emit(unsigned code) {
    const Entry* e = &table_[code];
    const size_t length = e->length;
    if (length > output_.room()) {
      cut_ = true;
      std::vector<uint8_t> whole(length);
      WriteString(e, whole.data());
      const auto room = static_cast<size_t>(output_.room());
      std::copy_n(whole.begin(), room, output_.Append(room));
      return false;
    }
    WriteString(e, output_.Append(length));
    return true;
  }

  void WriteString(const Entry* e, uint8_t* dst) const {
    for (size_t i = e->length; i-- > 0;) {
      dst[i] = e->suffix;
      e = &table_[e->prefix];
    }
  }

  const LzwMode& mode_;
  CodeReader reader_;
  Output& output_;
  std::vector<Entry> table_;
  const unsigned first_free_;
  unsigned next_free_ = 0;
  int width_ = kMinWidth;
  unsigned prev_ = 0;
  bool have_prev_ = false;
  bool cut_ = false;
};

}  // namespace

LzwResult LzwDecode(const LzwMode& mode, ByteStream& input, uint64_t limit, ByteOut& out) {
  LzwResult result;
  uint8_t width = 0;
  if (mode.width_byte) {
    if (!input.Next(width)) return {false, "no code width byte", 0};
    if (width != mode.max_width)
      return {false,
              "code width " + std::to_string(width) + " where only " +
                  std::to_string(mode.max_width) + " is known",
              0};
  }
  Output output(limit, out);
  Decoder decoder(mode, input, output);
  std::string error = decoder.Run();
  output.Flush();
  result.produced = output.produced();
  result.cut = decoder.cut();
  if (!error.empty()) {
    result.ok = false;
    result.error = error;
  }
  return result;
}

}  // namespace archive
