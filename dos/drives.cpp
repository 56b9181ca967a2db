// The current drive, the current directory, and making and removing directories.
#include <algorithm>
#include <span>

#include "dos/dos.h"
#include "machine/machine.h"

namespace dos {
namespace {

constexpr size_t kDirectoryText = 64;
constexpr int16_t kLongestDirectory = 63;

int16_t FailureFlag(machine::ErrorCode error) { return error == machine::dos_error::kNone ? 0 : 1; }

}  // namespace

void GetDrive(std::string& drive) {
  drive[0] = static_cast<char>('A' + machine::Dos().CurrentDrive());
}

void SetDrive(const std::string& drive) {
  // The letter's low five bits count from 1 for A, in either case.
  machine::Dos().SelectDrive(static_cast<uint8_t>((drive[0] & 0x1F) - 1));
}

void GetCurrentDir(std::string& dir, int16_t& length) {
  const std::span<uint8_t, kDirectoryText> bytes(reinterpret_cast<uint8_t*>(dir.data()),
                                                 kDirectoryText);
  machine::Dos().GetCurrentDirectory(0, bytes);
  const auto end = std::find(bytes.begin(), bytes.begin() + kLongestDirectory, 0);
  length = static_cast<int16_t>(end - bytes.begin());
}

void MakeDir(const std::string& path, int16_t& failed) {
  failed = FailureFlag(machine::Dos().MakeDirectory(path.c_str()));
}

void RemoveDir(const std::string& path, int16_t& failed) {
  failed = FailureFlag(machine::Dos().RemoveDirectory(path.c_str()));
}

}  // namespace dos
