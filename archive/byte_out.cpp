/*
 * Clips decoded bytes to the member's limit, then checksums, forwards and counts that same span.
 */
#include "archive/byte_out.h"

namespace archive {

bool MemberOutput::Put(std::span<const uint8_t> bytes) {
  // count_ never passes limit_, so this subtraction cannot wrap.
  if (bytes.size() > limit_ - count_) {
    bytes = bytes.first(static_cast<size_t>(limit_ - count_));
    overflowed_ = true;
  }
  if (!bytes.empty()) {
    if (kind_ == CrcKind::kArc)
      arc_.Update(bytes);
    else
      xmodem_.Update(bytes);
    sink_.Write(bytes);
    count_ += bytes.size();
  }
  return !overflowed_;
}

}  // namespace archive
