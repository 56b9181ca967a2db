// Keeping a file while commands run, and putting it back where they replaced it.
#include <algorithm>

#include "dos/dos.h"
#include "machine/call_site.h"
#include "machine/machine.h"

namespace dos {
namespace {

constexpr size_t kReasonText = 128;

}  // namespace

void KeepFile(const std::string& path, int16_t& keep, int16_t& result) {
  const machine::CallSite site(__builtin_return_address(0));
  uint16_t number = 0;
  result = static_cast<int16_t>(machine::Dos().KeepFile(path.c_str(), number));
  keep = static_cast<int16_t>(number);
}

void PutBackKeptFile(const int16_t& keep, std::string& why, int16_t& length, int16_t& result) {
  const machine::CallSite site(__builtin_return_address(0));
  std::string reason;
  result =
      static_cast<int16_t>(machine::Dos().PutBackKeptFile(static_cast<uint16_t>(keep), reason));
  length = 0;
  if (result == 0 || why.size() < kReasonText) return;
  const size_t shown = std::min(reason.size(), kReasonText);
  std::copy_n(reason.begin(), shown, why.begin());
  length = static_cast<int16_t>(shown);
}

void ReleaseKeptFile(const int16_t& keep) {
  const machine::CallSite site(__builtin_return_address(0));
  machine::Dos().ReleaseKeptFile(static_cast<uint16_t>(keep));
}

}  // namespace dos
