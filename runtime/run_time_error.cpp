#include "runtime/run_time_error.h"

#include <array>
#include <cstdio>
#include <exception>
#include <utility>

#include "machine/machine.h"
#include "runtime/console.h"
#include "runtime/open_files.h"
#include "runtime/startup.h"

extern "C" char __executable_start;  // where the loader put this program

namespace runtime {
namespace {

constexpr std::array<std::pair<uint16_t, const char*>, 25> kMessages{{
    {error::kIllegalFunctionCall, "Illegal function call"},
    {error::kOutOfMemory, "Out of memory"},
    {error::kOutOfStringSpace, "Out of string space"},
    {error::kDeviceTimeout, "Device timeout"},
    {error::kDeviceFault, "Device fault"},
    {error::kOutOfPaper, "Out of paper"},
    {error::kBadFileNameOrNumber, "Bad file name or number"},
    {error::kFileNotFound, "File not found"},
    {error::kBadFileMode, "Bad file mode"},
    {error::kFileAlreadyOpen, "File already open"},
    {error::kDeviceIoError, "Device I/O error"},
    {error::kDiskFull, "Disk full"},
    {error::kBadFileName, "Bad file name"},
    {error::kTooManyFiles, "Too many files"},
    {error::kDeviceUnavailable, "Device unavailable"},
    {error::kPermissionDenied, "Permission denied"},
    {error::kDiskNotReady, "Disk not ready"},
    {error::kDiskMediaError, "Disk-media error"},
    {error::kPathFileAccessError, "Path/File access error"},
    {error::kPathNotFound, "Path not found"},
    {error::kRequiresDos210, "Requires DOS 2.10 or later"},
    {error::kStartupOutOfMemory, "Out of memory"},
    {0, nullptr},
    {0, nullptr},
    {0, nullptr},
}};

constexpr const char* kModuleName = "VORT    ";

uint16_t g_error_number = 0;
uintptr_t g_error_address = 0;

void PutConsole(std::string_view text) {
  for (char ch : text) machine::Dos().DirectConsoleOutput(static_cast<uint8_t>(ch));
}

std::string AddressText(uintptr_t address) {
  const uintptr_t offset_in_program = address - reinterpret_cast<uintptr_t>(&__executable_start);
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X",
                static_cast<unsigned>((offset_in_program >> 16) & 0xFFFF),
                static_cast<unsigned>(offset_in_program & 0xFFFF));
  return text;
}

void PrintReport(uint16_t number) {
  PutConsole("\r\n");
  PutConsole(ErrorMessage(number));
  if (number < error::kRequiresDos210) {
    PutConsole(" in module ");
    PutConsole(kModuleName);
    PutConsole(" at address ");
    PutConsole(AddressText(g_error_address));
  }
  PutConsole("\r\n");
}

[[noreturn]] void ExitSteps() {
  RestoreMachineState();
  machine::Dos().EndProcess(0);
  std::terminate();  // a machine's EndProcess never comes back
}

}  // namespace

const char* ErrorMessage(uint16_t number) {
  for (const auto& [code, message] : kMessages)
    if (message != nullptr && code == number) return message;
  return "Unprintable error";
}

void RaiseError(uint16_t number) {
  g_error_address = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  throw RunTimeError{number};
}

void EndProgram() {
  g_error_number = 0;
  CloseOpenFiles();
  ExitSteps();
}

void RunMainProgram(void (*program)()) {
  try {
    StartUp();
    program();
    EndProgram();
  } catch (const RunTimeError& failure) {
    g_error_number = failure.number;
    SelectLineTarget(nullptr);
    PrintReport(failure.number);
    CloseOpenFiles();
    if (failure.number < error::kRequiresDos210 && StandardInputIsConsole() &&
        StandardOutputIsConsole()) {
      PutConsole("\r\nHit any key to return to system");
      machine::Dos().FlushAndWaitKey();
      PutConsole("\r\n");
    }
    ExitSteps();
  }
}

}  // namespace runtime
