#include "archive/lzw.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace archive {
namespace {

constexpr unsigned kClear = 256;
constexpr unsigned kEnd = 257;
constexpr int kMinWidth = 9;
constexpr int kGroupCodes = 8;
constexpr int kMaxWidth = 13;
constexpr size_t kMaxString = size_t{1} << kMaxWidth;  // no string is longer than the table
constexpr size_t kOutChunk = 128 * 1024;               // handed on at a time
constexpr size_t kHistory = 64 * 1024;                 // kept before the chunk for copies
constexpr size_t kSlack = 16;                          // short strings are copied 16 at once

uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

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
  // Tops the bits up to at least 56: with eight bytes at hand in one load, else a byte at a
  // time. Bits above `held_` stay zero.
  bool Fill(int width) {
    const auto ahead = input_.Ahead();
    if (ahead.size() >= 8) {
      const size_t take = static_cast<size_t>(63 - held_) / 8;
      bits_ |= (Load64(ahead.data()) & ((uint64_t{1} << (8 * take)) - 1)) << held_;
      held_ += static_cast<int>(8 * take);
      input_.Advance(take);
      return true;
    }
    return FillSlowly(width);
  }

  // Out of the decoding loop, which keeps its table work inlined.
  [[gnu::noinline]] bool FillSlowly(int width) {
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
    if (rest > 0 && FillSlowly(rest)) {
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

// A string of the table: its last byte after the string of `prefix`, and where the output
// held it last (one cache line holds four entries whole).
struct Entry {
  uint64_t place;
  uint16_t prefix;
  uint16_t length;
  uint8_t suffix;
  uint8_t first;
};

// The memory of a decoding, kept per thread for the next member, so that a member costs no
// allocation and no clearing. The table's entries are written before they are read (a code
// beyond the next free one is an error), so they are never cleared; the output buffer is
// cleared when it is made.
struct Scratch {
  std::unique_ptr<Entry[]> table = std::make_unique_for_overwrite<Entry[]>(kMaxString);
  std::unique_ptr<uint8_t[]> buffer;
  size_t buffer_size = 0;

  uint8_t* Buffer(size_t size) {
    if (buffer_size < size) {
      buffer.reset();
      buffer.reset(new uint8_t[size]());
      buffer_size = size;
    }
    return buffer.get();
  }
};

thread_local std::unique_ptr<Scratch> spare_scratch;

// The output: one buffer that keeps the last kHistory bytes before the ones not handed on
// yet, so that a string written lately can be copied from where it stands. Positions are
// counted from the member's first byte.
class Output {
 public:
  // A member shorter than the buffer gets a buffer of its size, which never slides: the
  // output stops once the limit is reached, after one string at most.
  Output(uint64_t limit, ByteOut& out, Scratch& scratch)
      : limit_(limit),
        out_(out),
        size_(static_cast<size_t>(std::min<uint64_t>(limit, kHistory + kOutChunk)) + kMaxString +
              kSlack),
        buffer_(scratch.Buffer(size_)) {}

  // Room for a string of `n` bytes (at most kMaxString) and kSlack more at the end of the
  // buffer, which keeps at least the last kHistory bytes written.
  uint8_t* Reserve(size_t n) {
    if (at_ + n + kSlack > size_) Slide();
    return buffer_ + at_;
  }
  // The `n` bytes written at Reserve's pointer are output.
  void Commit(size_t n) { at_ += n; }

  // Where the next byte goes, and the bytes from `position` on, while the buffer holds them.
  uint64_t position() const { return base_ + at_; }
  const uint8_t* At(uint64_t position) const {
    return position >= base_ ? buffer_ + (position - base_) : nullptr;
  }

  // Bytes the limit still takes (none once the output refused bytes).
  uint64_t room() const { return limit_ - position(); }
  void Flush() {
    if (at_ == flushed_) return;
    if (!out_.Put({buffer_ + flushed_, at_ - flushed_})) limit_ = position();
    flushed_ = at_;
  }
  uint64_t produced() const { return position(); }

 private:
  void Slide() {
    Flush();
    const size_t keep = std::min(at_, kHistory);
    std::memmove(buffer_, buffer_ + at_ - keep, keep);
    base_ += at_ - keep;
    at_ = flushed_ = keep;
  }

  uint64_t limit_;
  ByteOut& out_;
  const size_t size_;
  uint8_t* const buffer_;
  uint64_t base_ = 0;  // the position of buffer_[0]
  size_t at_ = 0;
  size_t flushed_ = 0;
};

class Decoder {
 public:
  Decoder(const LzwMode& mode, ByteStream& input, Output& output, Scratch& scratch)
      : table_(scratch.table.get()),
        mode_(mode),
        reader_(input, mode.code_groups),
        output_(output),
        size_(1u << mode.max_width),
        first_free_(mode.has_end_code ? kEnd + 1 : kClear + 1) {
    for (unsigned c = 0; c < 256; ++c)
      table_[c] = {0, 0, 1, static_cast<uint8_t>(c), static_cast<uint8_t>(c)};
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
      if (!have_prev_) {
        if (code >= 256) return "first code after a reset is " + std::to_string(code);
        if (!EmitByte(code)) return {};
        prev_ = code;
        have_prev_ = true;
        continue;
      }
      if (code > next_free_) {
        return "code " + std::to_string(code) + " beyond next free code " +
               std::to_string(next_free_);
      }
      // The new entry is the previous string and the first byte of this one; a code that
      // names that very entry is the previous string followed by its own first byte.
      const bool own = code == next_free_;
      const uint64_t prev_place = table_[prev_].place;  // emitting may move the place of prev_
      const uint64_t written = output_.position();
      const uint8_t first = own ? table_[prev_].first : table_[code].first;
      if (!(code < 256 ? EmitByte(code) : own ? EmitOwn() : Emit(code))) return {};
      // The place of prev_ must be where it was last written: the entry that names itself
      // stands where it was written just now.
      AddEntry(own ? written : prev_place, first);
      prev_ = code;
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

  // The entry of the previous string, which stands at `place`, and `last`.
  void AddEntry(uint64_t place, uint8_t last) {
    if (next_free_ >= size_) return;  // table full: it stays as it is until a clear
    const Entry& p = table_[prev_];
    table_[next_free_] = {place, static_cast<uint16_t>(prev_), static_cast<uint16_t>(p.length + 1),
                          last, p.first};
    ++next_free_;
    if (next_free_ >= (1u << width_) && width_ < mode_.max_width) {
      reader_.EndGroup(width_);
      ++width_;
    }
  }

  // Each Emit writes the string at the output's position, which becomes the code's place;
  // false when the limit cut it (its first part is written).
  bool EmitByte(unsigned code) {
    uint8_t* to = output_.Reserve(1);
    *to = static_cast<uint8_t>(code);
    table_[code].place = output_.position();
    output_.Commit(1);
    return true;
  }

  // The string of `next_free_`, not in the table yet: the previous string, which ends just
  // here, and its first byte.
  bool EmitOwn() {
    const size_t length = size_t{table_[prev_].length} + 1;
    uint8_t* to = output_.Reserve(length);
    const uint8_t* from = output_.At(table_[prev_].place);
    Copy(to, from, length - 1);
    to[length - 1] = from[0];
    return Commit(length);
  }

  bool Emit(unsigned code) {
    const size_t length = table_[code].length;
    uint8_t* to = output_.Reserve(length);
    const uint8_t* from = output_.At(table_[code].place);
    if (from != nullptr) {
      Copy(to, from, length);
    } else {
      WriteString(code, to);
    }
    table_[code].place = output_.position();
    return Commit(length);
  }

  bool Commit(size_t length) {
    if (length > output_.room()) {
      cut_ = true;
      output_.Commit(static_cast<size_t>(output_.room()));
      return false;
    }
    output_.Commit(length);
    return true;
  }

  // Copies a string that ends before `to` (or, for EmitOwn, at it), 16 bytes at a time:
  // the slack after the output takes what the last step writes beyond `length`.
  static void Copy(uint8_t* to, const uint8_t* from, size_t length) {
    for (size_t i = 0; i < length; i += 16) {
      const uint64_t a = Load64(from + i), b = Load64(from + i + 8);
      Store64(to + i, a);
      Store64(to + i + 8, b);
    }
  }

  // A string whose place has left the buffer: backwards through its prefixes, up to one
  // that the buffer still holds. Each of them stands at `to` from now on.
  void WriteString(unsigned code, uint8_t* to) {
    const uint64_t here = output_.position();
    for (;;) {
      const Entry& link = table_[code];
      if (link.length == 1) {
        to[0] = link.suffix;
        return;
      }
      if (const uint8_t* from = output_.At(table_[code].place)) {
        std::memcpy(to, from, link.length);  // it ends before `to`
        return;
      }
      to[link.length - 1] = link.suffix;
      table_[code].place = here;
      code = link.prefix;
    }
  }

  Entry* const table_;
  const LzwMode& mode_;
  CodeReader reader_;
  Output& output_;
  const unsigned size_;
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
  std::unique_ptr<Scratch> scratch = std::move(spare_scratch);
  if (!scratch) scratch = std::make_unique<Scratch>();
  Output output(limit, out, *scratch);
  Decoder decoder(mode, input, output, *scratch);
  std::string error = decoder.Run();
  output.Flush();
  result.produced = output.produced();
  result.cut = decoder.cut();
  if (!error.empty()) {
    result.ok = false;
    result.error = error;
  }
  spare_scratch = std::move(scratch);
  return result;
}

}  // namespace archive
