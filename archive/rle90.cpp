#include "archive/rle90.h"

#include <algorithm>

namespace archive {

namespace {
constexpr uint8_t kMarker = 0x90;
}

bool Rle90Expander::Flush() {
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
  for (const uint8_t byte : coded) {
    if (after_marker_) {
      after_marker_ = false;
      const bool ok = byte == 0 ? Append(kMarker, 1) : Append(last_, byte - 1u);
      if (!ok) return false;
    } else if (byte == kMarker) {
      after_marker_ = true;
    } else {
      if (used_ == buffer_.size() && !Flush()) return false;
      buffer_[used_++] = byte;
      last_ = byte;
    }
  }
  return true;
}

}  // namespace archive
