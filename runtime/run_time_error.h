// Run-time errors: every failure of a run-time service ends the program with the failure
// report; none returns to its caller.
#pragma once

#include <cstdint>
#include <functional>

namespace runtime {

// Numbers of the run-time errors.
namespace error {
inline constexpr uint16_t kIllegalFunctionCall = 5;
inline constexpr uint16_t kOverflow = 6;  // no message of its own: "Unprintable error"

inline constexpr uint16_t kOutOfMemory = 7;
inline constexpr uint16_t kDivisionByZero = 11;  // no message of its own either
inline constexpr uint16_t kOutOfStringSpace = 14;
inline constexpr uint16_t kDeviceTimeout = 24;
inline constexpr uint16_t kDeviceFault = 25;
inline constexpr uint16_t kOutOfPaper = 27;
inline constexpr uint16_t kBadFileNameOrNumber = 52;
inline constexpr uint16_t kFileNotFound = 53;
inline constexpr uint16_t kBadFileMode = 54;
inline constexpr uint16_t kFileAlreadyOpen = 55;
inline constexpr uint16_t kDeviceIoError = 57;
inline constexpr uint16_t kDiskFull = 61;
inline constexpr uint16_t kBadFileName = 64;
inline constexpr uint16_t kTooManyFiles = 67;
inline constexpr uint16_t kDeviceUnavailable = 68;
inline constexpr uint16_t kPermissionDenied = 70;
inline constexpr uint16_t kDiskNotReady = 71;
inline constexpr uint16_t kDiskMediaError = 72;
inline constexpr uint16_t kPathFileAccessError = 75;
inline constexpr uint16_t kPathNotFound = 76;
inline constexpr uint16_t kRequiresDos210 = 0x9800;
inline constexpr uint16_t kStartupOutOfMemory = 0x9802;
}  // namespace error

// What unwinds from a failing service to the failure report: the number and the return
// address of the program's call into the failing service (see call_site.h).
struct RunTimeError {
  uint16_t number;
  const void* site;
};

// The message of an error number; "Unprintable error" for a number without one.
const char* ErrorMessage(uint16_t number);

// Prints the failure report and ends the program; never returns.
[[noreturn]] void RaiseError(uint16_t number);

// The exit status after a failure report.
inline constexpr uint8_t kFailureReportStatus = 3;

// Closes the files and ends the program with the exit status (its errorlevel); never returns.
[[noreturn]] void EndProgram(uint8_t status = 0);

// The number of the run-time error on its way to the report; 0 before and without one.
uint16_t ErrorNumber();

// Start-up, then the program, then its end: what the host's main runs on the machine. A
// run-time error that leaves the program is reported here, and ends it with
// kFailureReportStatus; a program that returns ends with 0.
void RunMainProgram(const std::function<void()>& program);

}  // namespace runtime
