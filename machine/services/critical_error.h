// Conditions that MS-DOS reports through INT 24h, and the handlers of the vector table.
#pragma once

#include <cstdint>

namespace machine {

// The error codes that INT 24h receives in DI.
namespace critical_code {
inline constexpr uint8_t kWriteProtected = 0x00;
inline constexpr uint8_t kUnknownUnit = 0x01;
inline constexpr uint8_t kDriveNotReady = 0x02;
inline constexpr uint8_t kUnknownCommand = 0x03;
inline constexpr uint8_t kCrcError = 0x04;
inline constexpr uint8_t kSeekError = 0x06;
inline constexpr uint8_t kUnknownMedia = 0x07;
inline constexpr uint8_t kSectorNotFound = 0x08;
inline constexpr uint8_t kOutOfPaper = 0x09;
inline constexpr uint8_t kWriteFault = 0x0A;
inline constexpr uint8_t kReadFault = 0x0B;
inline constexpr uint8_t kGeneralFailure = 0x0C;
}  // namespace critical_code

struct CriticalError {
  uint8_t code = critical_code::kGeneralFailure;
  bool block_device = true;  // false: a character device
  bool writing = false;
  uint8_t drive = 0;  // 0 is A:, for a block device
};

// What a critical-error handler answers in AL.
enum class CriticalAction : uint8_t { kIgnore = 0, kRetry = 1, kAbort = 2, kFail = 3 };

// An entry of the interrupt vector table. The machine calls the handler of 24h on a critical
// error; the other vectors are only kept, saved and put back. Null: the system's own handler.
using InterruptHandler = CriticalAction (*)(const CriticalError&);

namespace vector {
inline constexpr uint8_t kDivideError = 0x00;
inline constexpr uint8_t kOverflow = 0x04;
inline constexpr uint8_t kCriticalError = 0x24;
inline constexpr uint8_t kFirstFloatingPoint = 0x34;  // 34h to 3Dh: floating-point emulation
inline constexpr uint8_t kLastFloatingPoint = 0x3D;
}  // namespace vector

}  // namespace machine
