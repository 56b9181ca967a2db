// A member sink for the fuzz targets: it aborts when a reader breaks the sink contract.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "archive/member.h"

namespace archive_fuzz {

class CheckingSink : public archive::MemberSink {
 public:
  // Members that state more than `largest` bytes are declined (not decoded).
  explicit CheckingSink(uint64_t largest = UINT64_MAX) : largest_(largest) {}

  bool Directory(const archive::MemberInfo&) override { return true; }
  bool Begin(const archive::MemberInfo& info) override {
    if (open_) std::abort();  // the member before was never ended
    if (info.original_size > largest_) return false;
    open_ = true;
    limit_ = info.original_size;
    written_ = 0;
    return true;
  }
  void Write(std::span<const uint8_t> bytes) override {
    written_ += bytes.size();
    if (!open_ || written_ > limit_) std::abort();
  }
  void End(bool ok, std::string_view reason) override {
    if (!open_ || ok != reason.empty()) std::abort();
    if (ok && written_ != limit_) std::abort();
    open_ = false;
  }
  void Finish(const archive::ReadResult& result) const {
    if (open_ || result.ok != result.problems.empty()) std::abort();
  }

 private:
  uint64_t largest_;
  bool open_ = false;
  uint64_t limit_ = 0;
  uint64_t written_ = 0;
};

}  // namespace archive_fuzz
