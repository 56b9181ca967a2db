/*
 * Serves a stretch of a source through one buffer that moves along with the reader. Reset picks
 * the stretch without reading anything, and Refill loads bytes once the position reaches stop_.
 * Both finish with Place, because the inline readers trust next_ and stop_ alone to tell whether
 * bytes are at hand.
 */
#include "archive/byte_source.h"

#include <algorithm>
#include <cstring>

namespace archive {

size_t SpanSource::ReadAt(uint64_t offset, std::span<uint8_t> into) {
  // Returning here also keeps the subtraction below from wrapping.
  if (offset >= bytes_.size()) return 0;
  const size_t n =
      static_cast<size_t>(std::min<uint64_t>({into.size(), chunk_, bytes_.size() - offset}));
  std::memcpy(into.data(), bytes_.data() + offset, n);
  return n;
}

bool ReadWhole(ByteSource& source, uint64_t offset, std::span<uint8_t> into) {
  size_t got = 0;
  while (got < into.size()) {
    const size_t n = source.ReadAt(offset + got, into.subspan(got));
    if (n == 0) return false;
    got += n;
  }
  return true;
}

ByteStream::ByteStream(ByteSource& source, uint64_t from, uint64_t to) : source_(source) {
  const uint64_t size = source.size();
  // A small archive gets a buffer of its own size; an empty one still gets a byte.
  buffer_.resize(static_cast<size_t>(
      std::clamp<uint64_t>(std::min<uint64_t>(source.buffer_size(), size), 1, kSourceBuffer * 8)));
  next_ = stop_ = buffer_.data();
  Reset(from, to);
}

void ByteStream::Reset(uint64_t from, uint64_t to) {
  const uint64_t size = source_.size();
  end_ = std::min(to, size);
  from = std::min(from, end_);
  // A start within the buffered bytes, or right at their end, keeps them: with buffer_at_ 100 and
  // filled_ 50, that is offsets 100 to 150.
  if (from >= buffer_at_ && from - buffer_at_ <= filled_) {
    next_ = buffer_.data() + (from - buffer_at_);
  } else {
    buffer_at_ = from;
    filled_ = 0;
    next_ = buffer_.data();
  }
  Place();
}

// Where the buffer stops giving: the end of what it holds, or the stretch's end.
void ByteStream::Place() {
  const uint64_t held_end = buffer_at_ + filled_;
  const uint64_t stop = std::max(std::min(held_end, end_), position());
  stop_ = buffer_.data() + (stop - buffer_at_);
}

bool ByteStream::Refill() {
  const uint64_t at = position();
  if (at >= end_) return false;
  buffer_at_ = at;
  filled_ = 0;
  next_ = buffer_.data();
  // Bounded by the source's size rather than end_, so a later Reset past the stretch can reuse the
  // surplus.
  const uint64_t room = std::min<uint64_t>(buffer_.size(), source_.size() - at);
  while (filled_ < room) {
    const size_t n =
        source_.ReadAt(at + filled_, std::span(buffer_).subspan(filled_, room - filled_));
    if (n == 0) break;
    filled_ += n;
  }
  Place();
  return next_ != stop_;
}

bool ByteStream::Read(std::span<uint8_t> into) {
  size_t got = 0;
  while (got < into.size()) {
    const auto chunk = Take(into.size() - got);
    if (chunk.empty()) return false;
    std::memcpy(into.data() + got, chunk.data(), chunk.size());
    got += chunk.size();
  }
  return true;
}

bool ByteStream::Skip(uint64_t count) {
  const bool whole = count <= left();
  // Cutting the count to what is left leaves the stream exactly at its end when too much is asked.
  Reset(position() + std::min(count, left()), end_);
  return whole;
}

}  // namespace archive
