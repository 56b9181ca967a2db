// Keeping a file while commands run, putting it back where they replaced it, and deleting
// it only as it was kept.
#include <algorithm>

#include "dos/dos.h"
#include "machine/machine.h"
#include "machine/services/call_site.h"

namespace dos {
namespace {

// Passes each request about a kept file to machine::Dos() and brings back its result code and
// reason. KeepFile gives the number that the other routines take, and ReleaseKeptFile comes last.
// Reasons are collected in a local string and reach the caller's text through GiveReason.
constexpr size_t kReasonText = 128;

// The reason of a failed call over the start of the caller's text, and its length.
void GiveReason(int16_t result, const std::string& reason, std::string& why, int16_t& length) {
  // Clearing the length first makes it 0 both on success and for a text below 128 bytes, which
  // stays untouched.
  length = 0;
  if (result == 0 || why.size() < kReasonText) return;
  // A longer reason is cut: one of 150 bytes gives a length of 128, and no NUL is added.
  const size_t shown = std::min(reason.size(), kReasonText);
  std::copy_n(reason.begin(), shown, why.begin());
  length = static_cast<int16_t>(shown);
}

}  // namespace

void KeepFile(const std::string& path, int16_t& keep, int16_t& result) {
  const machine::CallSite site(__builtin_return_address(0));
  uint16_t number = 0;
  result = static_cast<int16_t>(machine::Dos().KeepFile(path.c_str(), number));
  // The number passes through a signed type with its bits unchanged: 40000 becomes -25536, and the
  // casts in the other routines make it 40000 again. Its sign therefore means nothing; the result
  // tells whether the keep exists.
  keep = static_cast<int16_t>(number);
}

void KeepFile(const std::string& path, int16_t& keep, std::string& why, int16_t& length,
              int16_t& result) {
  const machine::CallSite site(__builtin_return_address(0));
  uint16_t number = 0;
  std::string reason;
  result = static_cast<int16_t>(machine::Dos().KeepFile(path.c_str(), number, reason));
  keep = static_cast<int16_t>(number);
  GiveReason(result, reason, why, length);
}

void PutBackKeptFile(const int16_t& keep, std::string& why, int16_t& length, int16_t& result) {
  const machine::CallSite site(__builtin_return_address(0));
  std::string reason;
  result =
      static_cast<int16_t>(machine::Dos().PutBackKeptFile(static_cast<uint16_t>(keep), reason));
  GiveReason(result, reason, why, length);
}

void KeptFileStands(const int16_t& keep, std::string& why, int16_t& length, int16_t& result) {
  const machine::CallSite site(__builtin_return_address(0));
  std::string reason;
  result = static_cast<int16_t>(machine::Dos().KeptFileStands(static_cast<uint16_t>(keep), reason));
  GiveReason(result, reason, why, length);
}

void DeleteKeptFile(const int16_t& keep, std::string& why, int16_t& length, int16_t& result) {
  const machine::CallSite site(__builtin_return_address(0));
  std::string reason;
  result = static_cast<int16_t>(machine::Dos().DeleteKeptFile(static_cast<uint16_t>(keep), reason));
  GiveReason(result, reason, why, length);
}

// Reports nothing back, so the caller must know that its KeepFile gave 0, as ConvertFoundEntry
// tests before each release.
void ReleaseKeptFile(const int16_t& keep) {
  const machine::CallSite site(__builtin_return_address(0));
  machine::Dos().ReleaseKeptFile(static_cast<uint16_t>(keep));
}

}  // namespace dos
