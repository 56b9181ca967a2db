// libFuzzer target: any bytes through the ARC/PAK reader. Checks what every reader
// promises: no member delivers more than its stated size, every begun member ends.
// Members stating more than 8 MiB are declined: run-length bombs then decode to their full
// stated size, which is right but too slow for fuzzing.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "archive/arc_reader.h"

namespace {

constexpr uint64_t kLargestMember = 8 << 20;

class CheckingSink : public archive::MemberSink {
 public:
  bool Directory(const archive::MemberInfo&) override { return true; }
  bool Begin(const archive::MemberInfo& info) override {
    if (open_) std::abort();
    if (info.original_size > kLargestMember) return false;
    open_ = true;
    limit_ = info.original_size;
    written_ = 0;
    return true;
  }
  void Write(std::span<const uint8_t> bytes) override {
    if (!open_) std::abort();
    written_ += bytes.size();
    if (written_ > limit_) std::abort();
  }
  void End(bool, std::string_view) override {
    if (!open_) std::abort();
    open_ = false;
  }
  bool open() const { return open_; }

 private:
  bool open_ = false;
  uint64_t limit_ = 0;
  uint64_t written_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckingSink sink;
  const archive::ReadResult result = archive::ReadArc({data, size}, sink);
  if (sink.open() || (!result.ok && result.problems.empty())) std::abort();
  return 0;
}
