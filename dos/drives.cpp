// The current drive, the current directory, and making and removing directories.
#include <algorithm>
#include <array>
#include <span>

#include "dos/dos.h"
#include "machine/machine.h"
#include "machine/services/call_site.h"

namespace dos {
namespace {

// Hands drive and directory requests to machine::Dos() and turns its answers into out-parameters.
// Making and removing a directory reduce the error code to a flag, while HoldDirectory and
// TrueName pass the code on. Each routine builds a CallSite from its own return address first,
// which a shared helper would not see in the same way.
constexpr size_t kDirectoryText = 64;
constexpr int16_t kLongestDirectory = 63;

int16_t FailureFlag(machine::ErrorCode error) { return error == machine::dos_error::kNone ? 0 : 1; }

}  // namespace

void GetDrive(std::string& drive) {
  const machine::CallSite site(__builtin_return_address(0));
  // The drive counts from 0 for A, so 2 gives 'C'. The text must have a first byte to write to.
  drive[0] = static_cast<char>('A' + machine::Dos().CurrentDrive());
}

void SetDrive(const std::string& drive) {
  const machine::CallSite site(__builtin_return_address(0));
  // The letter's low five bits count from 1 for A, in either case.
  machine::Dos().SelectDrive(static_cast<uint8_t>((drive[0] & 0x1F) - 1));
}

void GetCurrentDir(std::string& dir, int16_t& length) {
  const machine::CallSite site(__builtin_return_address(0));
  const std::span<uint8_t, kDirectoryText> bytes(reinterpret_cast<uint8_t*>(dir.data()),
                                                 kDirectoryText);
  machine::Dos().GetCurrentDirectory(0, bytes);
  // The search ends after 63 bytes, so the length stays within 63 even when no NUL stands among
  // them.
  const auto end = std::find(bytes.begin(), bytes.begin() + kLongestDirectory, 0);
  length = static_cast<int16_t>(end - bytes.begin());
}

void MakeDir(const std::string& path, int16_t& failed) {
  const machine::CallSite site(__builtin_return_address(0));
  failed = FailureFlag(machine::Dos().MakeDirectory(path.c_str()));
}

void RemoveDir(const std::string& path, int16_t& failed) {
  const machine::CallSite site(__builtin_return_address(0));
  failed = FailureFlag(machine::Dos().RemoveDirectory(path.c_str()));
}

void HoldDirectory(const std::string& path, int16_t& result) {
  const machine::CallSite site(__builtin_return_address(0));
  result = static_cast<int16_t>(machine::Dos().HoldDirectory(path.c_str()));
}

void TrueName(const std::string& path, std::string& canonical, int16_t& length, int16_t& result) {
  const machine::CallSite site(__builtin_return_address(0));
  // The answer lands in a local buffer first, so a failure leaves the caller's text as it was.
  std::array<uint8_t, 128> out{};
  result = static_cast<int16_t>(machine::Dos().Truename(path.c_str(), out));
  // A text below 128 bytes gives length 0 while the result can still be 0, so a caller has to look
  // at both.
  if (result != 0 || canonical.size() < out.size()) {
    length = 0;
    return;
  }
  const auto end = std::find(out.begin(), out.end(), 0);
  std::copy(out.begin(), end, canonical.begin());
  length = static_cast<int16_t>(end - out.begin());
}

void HostPathOf(const std::string& path, std::string& host, int16_t& result) {
  const machine::CallSite site(__builtin_return_address(0));
  const std::optional<std::filesystem::path> found = machine::Dos().HostPathOf(path.c_str());
  host = found ? found->string() : std::string();
  result = found ? 0 : 3;
}

}  // namespace dos
