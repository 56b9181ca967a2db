// The program's handler for MS-DOS critical errors (INT 24h): it never returns to MS-DOS and
// never offers abort, retry or fail; the critical error becomes a run-time error.
#pragma once

#include <cstdint>

#include "machine/services/critical_error.h"
#include "machine/services/dos_types.h"

namespace runtime {

// The run-time error of a critical error, given the MS-DOS version and the extended error
// (59h) of the failing call.
uint16_t CriticalErrorNumber(const machine::CriticalError& error, machine::DosVersion version,
                             uint16_t extended_error);

// Resets the disks first for a write-protected disk, then raises the run-time error.
[[noreturn]] machine::CriticalAction CriticalErrorHandler(const machine::CriticalError& error);

}  // namespace runtime
