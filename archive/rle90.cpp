/*
 * Expands run-length coded bytes that arrive in pieces of any size and hands them on through a
 * fixed buffer. The last byte and a pending marker are kept between calls, so a marker may end one
 * piece and its count begin the next. Finish has to follow the last Put, or the buffered tail
 * stays behind.
 */
#include "archive/rle90.h"

#include <algorithm>
#include <cstring>

namespace archive {

namespace {
constexpr uint8_t kMarker = 0x90;
constexpr size_t kPassOn = 1024;  // literals handed on without a copy
}  // namespace

bool Rle90Expander::Flush() {
  // A refusal is remembered for good: later calls offer the receiver nothing more.
  if (used_ > 0 && !refused_) refused_ = !next_.Put({buffer_.data(), used_});
  used_ = 0;
  return !refused_;
}

bool Rle90Expander::Append(uint8_t byte, size_t copies) {
  while (copies > 0) {
    if (used_ == buffer_.size() && !Flush()) return false;
    const size_t n = std::min(copies, buffer_.size() - used_);
    std::fill_n(buffer_.begin() + static_cast<std::ptrdiff_t>(used_), n, byte);
    used_ += n;
    copies -= n;
  }
  return true;
}

bool Rle90Expander::Put(std::span<const uint8_t> coded) {
  if (refused_) return false;
  const uint8_t* at = coded.data();
  const uint8_t* const end = at + coded.size();
  while (at < end) {
    if (after_marker_) {
      after_marker_ = false;
      const uint8_t count = *at++;
      // The count includes the byte already put out: 41h 90h 04h appends three more 41h, and a
      // count of 1 appends none.
      const bool ok = count == 0 ? Append(kMarker, 1) : Append(last_, count - 1u);
      if (!ok) return false;
      continue;
    }
    // The bytes up to the next marker are themselves, copied as a block; a long one goes
    // on as it is, after what is buffered.
    const auto* marker = static_cast<const uint8_t*>(std::memchr(at, kMarker, size_t(end - at)));
    const uint8_t* const literals_end = marker ? marker : end;
    if (size_t(literals_end - at) >= kPassOn) {
      // What is buffered comes earlier in the output, so it has to leave before the block does.
      if (!Flush()) return false;
      refused_ = !next_.Put({at, size_t(literals_end - at)});
      if (refused_) return false;
      at = literals_end;
      last_ = at[-1];
    }
    while (at < literals_end) {
      if (used_ == buffer_.size() && !Flush()) return false;
      const size_t n = std::min(size_t(literals_end - at), buffer_.size() - used_);
      std::memcpy(buffer_.data() + used_, at, n);
      used_ += n;
      at += n;
      last_ = at[-1];
    }
    if (marker) {
      after_marker_ = true;
      ++at;
    }
  }
  return true;
}

}  // namespace archive
