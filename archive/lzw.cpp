#include "archive/lzw.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "archive/bit_reader.h"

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

// Passes over `count` bits; past the end of the input none are left.
[[gnu::noinline]] LsbBits SkipBits(ByteStream& input, LsbBits b, uint64_t count) {
  if (count <= static_cast<uint64_t>(b.held)) {
    b.bits >>= count;
    b.held -= static_cast<int>(count);
    return b;
  }
  count -= static_cast<uint64_t>(b.held);
  b = {};
  if (!input.Skip(count / 8)) return b;  // past the end: no code is left
  const int rest = static_cast<int>(count % 8);
  if (rest == 0) return b;
  b = FillLsbSlowly(input, b);
  if (b.held < rest) return {};
  b.bits >>= rest;
  b.held -= rest;
  return b;
}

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
// counted from the member's first byte. Held by value in the decoding loop.
struct Window {
  uint8_t* buffer;
  size_t size;
  uint64_t limit;      // bytes the output takes (lowered to what it has once it refuses)
  uint64_t base = 0;   // the position of buffer[0]
  size_t at = 0;       // where the next byte goes
  size_t flushed = 0;  // bytes before it are handed on

  uint64_t position() const { return base + at; }
  uint64_t room() const { return limit - position(); }
  // Where the string written at `place` stands, while the buffer holds it.
  const uint8_t* At(uint64_t place) const {
    return place >= base ? buffer + (place - base) : nullptr;
  }
};

// A member shorter than the buffer gets a buffer of its size, which never slides: the
// output stops once the limit is reached, after one string at most.
Window MakeWindow(uint64_t limit, Scratch& scratch) {
  const size_t size =
      static_cast<size_t>(std::min<uint64_t>(limit, kHistory + kOutChunk)) + kMaxString + kSlack;
  return {scratch.Buffer(size), size, limit};
}

[[gnu::noinline]] Window Flushed(Window w, ByteOut& out) {
  if (w.at == w.flushed) return w;
  if (!out.Put({w.buffer + w.flushed, w.at - w.flushed})) w.limit = w.position();
  w.flushed = w.at;
  return w;
}

// Hands on what is not yet, and keeps the last kHistory bytes at the start.
[[gnu::noinline]] Window Slid(Window w, ByteOut& out) {
  w = Flushed(w, out);
  const size_t keep = std::min(w.at, kHistory);
  std::memmove(w.buffer, w.buffer + w.at - keep, keep);
  w.base += w.at - keep;
  w.at = w.flushed = keep;
  return w;
}

// Copies a string that ends before `to` (or, for a code that names the entry it defines,
// at it), 16 bytes at a time: the slack after the output takes what the last step writes
// beyond `length`.
void Copy(uint8_t* to, const uint8_t* from, size_t length) {
  for (size_t i = 0; i < length; i += 16) {
    const uint64_t a = Load64(from + i), b = Load64(from + i + 8);
    Store64(to + i, a);
    Store64(to + i + 8, b);
  }
}

// Writes the string of `code`, whose place has left the buffer, at `to`: backwards through
// its prefixes, up to one that the buffer still holds. Each of them stands at `to` from
// now on.
void WriteString(Entry* table, const uint8_t* buffer, uint64_t base, unsigned code, uint8_t* to,
                 uint64_t here) {
  for (;;) {
    Entry& entry = table[code];
    if (entry.length == 1) {
      to[0] = entry.suffix;
      return;
    }
    if (entry.place >= base) {
      std::memcpy(to, buffer + (entry.place - base), entry.length);  // it ends before `to`
      return;
    }
    to[entry.length - 1] = entry.suffix;
    entry.place = here;
    code = entry.prefix;
  }
}

struct Decoded {
  std::string error;  // empty on success
  bool cut = false;   // the limit stopped the output while the stream went on
};

// Decodes codes into `window`, whose state it leaves there.
Decoded DecodeCodes(const LzwMode& mode, ByteStream& input, Window& window, ByteOut& out,
                    Entry* table) {
  const bool groups = mode.code_groups;
  const bool has_end = mode.has_end_code;
  const unsigned max_width = static_cast<unsigned>(mode.max_width);
  const unsigned size = 1u << max_width;
  const unsigned first_free = has_end ? kEnd + 1 : kClear + 1;
  for (unsigned c = 0; c < 256; ++c)
    table[c] = {0, 0, 1, static_cast<uint8_t>(c), static_cast<uint8_t>(c)};

  Window w = window;
  LsbBits b;
  unsigned codes_in_group = 0;
  int width = kMinWidth;
  unsigned next_free = first_free;
  unsigned prev = 0;
  bool have_prev = false;
  Decoded decoded;

  // The width is about to change: in group mode, skip what is left of the current group.
  const auto end_group = [&] {
    if (groups && codes_in_group % kGroupCodes != 0)
      b = SkipBits(input, b,
                   static_cast<uint64_t>(kGroupCodes - codes_in_group % kGroupCodes) *
                       static_cast<unsigned>(width));
    codes_in_group = 0;
  };

  for (;;) {
    if (b.held < width) {
      b = FillLsb(input, b);
      if (b.held < width) {
        if (has_end && w.room() > 0) decoded.error = "compressed data ends without an end code";
        break;
      }
    }
    const unsigned code = static_cast<unsigned>(b.bits & ((uint64_t{1} << width) - 1));
    b.bits >>= width;
    b.held -= width;
    ++codes_in_group;

    if (has_end && code == kEnd) break;
    const uint64_t here = w.position();
    if (w.limit == here) {  // the limit is reached: the rest is not decoded
      decoded.cut = true;
      break;
    }
    if (code == kClear) {
      end_group();
      width = kMinWidth;
      next_free = first_free;
      have_prev = false;
      continue;
    }
    if (!have_prev) {
      if (code >= 256) {
        decoded.error = "first code after a reset is " + std::to_string(code);
        break;
      }
      if (w.at + 1 + kSlack > w.size) w = Slid(w, out);
      w.buffer[w.at++] = static_cast<uint8_t>(code);
      table[code].place = here;
      prev = code;
      have_prev = true;
      continue;
    }
    if (code > next_free) {
      decoded.error =
          "code " + std::to_string(code) + " beyond next free code " + std::to_string(next_free);
      break;
    }

    // The string of the code goes at the output's position, which becomes its place. The
    // new entry is the previous string and the first byte of this one; a code that names
    // that very entry is the previous string followed by its own first byte. The place of
    // `prev` must be where it was written last: one that named itself stands here.
    const bool own = code == next_free;
    const Entry& p = table[prev];
    const uint64_t entry_place = own ? here : p.place;
    const uint8_t first = own ? p.first : table[code].first;
    size_t length;
    if (code < 256) {
      length = 1;
      if (w.at + 1 + kSlack > w.size) w = Slid(w, out);
      w.buffer[w.at] = static_cast<uint8_t>(code);
      table[code].place = here;
    } else if (own) {
      length = size_t{p.length} + 1;
      if (w.at + length + kSlack > w.size) w = Slid(w, out);
      uint8_t* to = w.buffer + w.at;
      const uint8_t* from = w.At(p.place);
      Copy(to, from, length - 1);
      to[length - 1] = from[0];
    } else {
      Entry& e = table[code];
      length = e.length;
      if (w.at + length + kSlack > w.size) w = Slid(w, out);
      uint8_t* to = w.buffer + w.at;
      if (const uint8_t* from = w.At(e.place)) {
        Copy(to, from, length);
      } else {
        WriteString(table, w.buffer, w.base, code, to, here);
      }
      e.place = here;
    }
    if (length > w.limit - here) {  // the limit cuts the string: its first part is output
      w.at += static_cast<size_t>(w.limit - here);
      decoded.cut = true;
      break;
    }
    w.at += length;

    if (next_free < size) {  // once full, the table stays as it is until a clear
      const Entry& q = table[prev];
      table[next_free] = {entry_place, static_cast<uint16_t>(prev),
                          static_cast<uint16_t>(q.length + 1), first, q.first};
      ++next_free;
      if (next_free >= (1u << width) && static_cast<unsigned>(width) < max_width) {
        end_group();
        ++width;
      }
    }
    prev = code;
  }
  window = w;
  return decoded;
}

}  // namespace

LzwResult LzwDecode(const LzwMode& mode, ByteStream& input, uint64_t limit, ByteOut& out) {
  LzwResult result;
  if (mode.max_width < kMinWidth || mode.max_width > kMaxWidth)
    return {false, "codes of up to " + std::to_string(mode.max_width) + " bits", 0};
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
  Window window = MakeWindow(limit, *scratch);
  const Decoded decoded = DecodeCodes(mode, input, window, out, scratch->table.get());
  window = Flushed(window, out);
  result.produced = window.position();
  result.cut = decoded.cut;
  if (!decoded.error.empty()) {
    result.ok = false;
    result.error = decoded.error;
  }
  spare_scratch = std::move(scratch);
  return result;
}

}  // namespace archive
