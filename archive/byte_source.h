// Where the readers take an archive's bytes from: a source read by offset, through bounded
// buffers, so that memory does not grow with the archive or its members.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace archive {

inline constexpr size_t kSourceBuffer = 128 * 1024;

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The bytes the archive has.
  virtual uint64_t size() const = 0;
  // Copies up to into.size() bytes from `offset` into `into` and returns how many; fewer
  // than asked, and none, only at the end or when a read failed.
  virtual size_t ReadAt(uint64_t offset, std::span<uint8_t> into) = 0;
  // How many bytes a reader's buffer on this source holds.
  virtual size_t buffer_size() const { return kSourceBuffer; }
  // Why a read failed, or empty.
  virtual std::string failure() const { return {}; }
};

// Bytes in memory; `chunk` bounds every read and the readers' buffers (1 reads them byte
// by byte).
class SpanSource final : public ByteSource {
 public:
  explicit SpanSource(std::span<const uint8_t> bytes, size_t chunk = kSourceBuffer)
      : bytes_(bytes), chunk_(chunk == 0 ? 1 : chunk) {}
  uint64_t size() const override { return bytes_.size(); }
  size_t ReadAt(uint64_t offset, std::span<uint8_t> into) override;
  size_t buffer_size() const override { return chunk_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t chunk_;
};

// Reads `size` bytes at `offset` whole; false when the source ends (or fails) first.
bool ReadWhole(ByteSource& source, uint64_t offset, std::span<uint8_t> into);

// Reads a stretch of a source in order, through one buffer of the source's size. What it
// gives ends at end(); the buffer reads on past it, so that the header after a member's
// data is usually at hand already.
class ByteStream {
 public:
  ByteStream(ByteSource& source, uint64_t from, uint64_t to);
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  uint64_t position() const { return buffer_at_ + static_cast<uint64_t>(next_ - buffer_.data()); }
  uint64_t end() const { return end_; }
  uint64_t left() const { return end_ - position(); }
  // Reads [from, to) of the source from now on (to is cut to the source's size).
  void Reset(uint64_t from, uint64_t to);

  // The next byte; false at the end.
  bool Next(uint8_t& byte) {
    if (next_ == stop_ && !Refill()) return false;
    byte = *next_++;
    return true;
  }
  // The next byte without taking it; false at the end.
  bool Peek(uint8_t& byte) {
    if (next_ == stop_ && !Refill()) return false;
    byte = *next_;
    return true;
  }
  // Takes the next bytes that are at hand, at most `most` (at least one unless at the end).
  std::span<const uint8_t> Take(size_t most) {
    if (next_ == stop_ && !Refill()) return {};
    const size_t n = std::min(most, static_cast<size_t>(stop_ - next_));
    const uint8_t* from = next_;
    next_ += n;
    return {from, n};
  }
  // The next bytes that are at hand, without taking them (none only at the end).
  std::span<const uint8_t> Ahead() {
    if (next_ == stop_) Refill();
    return {next_, static_cast<size_t>(stop_ - next_)};
  }
  // Takes `count` bytes of those Ahead() gave.
  void Advance(size_t count) { next_ += count; }
  // Copies the next into.size() bytes; false when the stretch ends first.
  bool Read(std::span<uint8_t> into);
  // Passes over `count` bytes; false (at the end) when fewer are left.
  bool Skip(uint64_t count);

 private:
  bool Refill();
  void Place();

  ByteSource& source_;
  std::vector<uint8_t> buffer_;
  uint64_t buffer_at_ = 0;  // the source offset of buffer_[0]
  size_t filled_ = 0;
  const uint8_t* next_ = nullptr;
  const uint8_t* stop_ = nullptr;  // the end of what the buffer may give
  uint64_t end_ = 0;
};

}  // namespace archive
