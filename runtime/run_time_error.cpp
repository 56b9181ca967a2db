/*
 * Carries a run-time error from the failing service to the report and ends the program. RaiseError
 * throws the number and the call site; RunMainProgram catches them, runs the exit procedure,
 * prints the report, closes the files and leaves through RunExitSteps. A normal end goes through
 * EndProgram, and an error raised there is reported in the same way. The stored error number tells
 * CloseOpenFiles which of the two ends is under way.
 */
#include "runtime/run_time_error.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include "machine/machine.h"
#include "machine/services/call_site.h"
#include "runtime/console.h"
#include "runtime/direct_output.h"
#include "runtime/exit_procedure.h"
#include "runtime/open_files.h"
#include "runtime/startup.h"

extern "C" char __executable_start;  // where the loader put this program

namespace runtime {
namespace {

// The count must match the entries: a larger one would add entries with number 0 and a null text.
constexpr std::array<std::pair<uint16_t, const char*>, 22> kMessages{{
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
}};

constexpr const char* kModuleName = "VORT    ";
// Long enough for a key still held from the failing moment to be let go before the wait.
constexpr auto kPauseBeforeKeyWait = std::chrono::milliseconds(250);

uint16_t g_error_number = 0;

// The site as segment:offset of its distance from the program's load address, so that the
// same failure shows the same address in every run, whatever the address-space layout.
std::string AddressText(const void* site) {
  // A site 0x12345 bytes past the program's start gives 0001:2345; bits above the low 32 are
  // dropped.
  const uintptr_t in_program =
      reinterpret_cast<uintptr_t>(site) - reinterpret_cast<uintptr_t>(&__executable_start);
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>((in_program >> 16) & 0xFFFF),
                static_cast<unsigned>(in_program & 0xFFFF));
  return text;
}

// Start-up failures have the numbers from 0x9800 up; their report gives no address and no key is
// waited for.
bool IsStartupFailure(uint16_t number) { return number >= error::kRequiresDos210; }

void PrintReport(const RunTimeError& failure) {
  PrintDirect("\r\n");
  PrintDirect(ErrorMessage(failure.number));
  if (!IsStartupFailure(failure.number)) {
    PrintDirect(" in module ");
    PrintDirect(kModuleName);
    PrintDirect(" at address ");
    PrintDirect(AddressText(failure.site));
  }
  PrintDirect("\r\n");
}

void PromptForKey() {
  PrintDirect("\r\nHit any key to return to system");
  std::this_thread::sleep_for(kPauseBeforeKeyWait);
  machine::Dos().FlushAndWaitKey();
  PrintDirect("\r\n");
}

}  // namespace

const char* ErrorMessage(uint16_t number) {
  for (const auto& [code, message] : kMessages)
    if (code == number) return message;
  return "Unprintable error";
}

void RaiseError(uint16_t number) {
  const void* site = machine::CallSite::Current();
  // Without a recorded site, the place that called RaiseError is reported instead.
  throw RunTimeError{number, site != nullptr ? site : __builtin_return_address(0)};
}

void EndProgram(uint8_t status) {
  g_error_number = 0;
  // If this or the closing of files raises an error, RunMainProgram asks for the exit procedure
  // again but finds it already taken away.
  RunExitProcedure();
  CloseOpenFiles();
  RunExitSteps(status);
}

uint16_t ErrorNumber() { return g_error_number; }

void RunMainProgram(const std::function<void()>& program) {
  g_error_number = 0;
  try {
    StartUp();
    program();
    EndProgram();
  } catch (const RunTimeError& failure) {
    // Set before the files are closed, so that a run-time error from closing one is swallowed and
    // cannot displace this failure.
    g_error_number = failure.number;
    // The error may have struck between selecting a file and printing to it; a PrintLine in the
    // exit procedure must not go there.
    SelectLineTarget(nullptr);
    RunExitProcedureBeforeReport();
    PrintReport(failure);
    CloseOpenFiles();
    if (!IsStartupFailure(failure.number) && StandardHandlesAreConsole()) PromptForKey();
    RunExitSteps(kFailureReportStatus);
  }
}

}  // namespace runtime
