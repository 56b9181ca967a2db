// Running a command line through the command interpreter, and waiting for it.
#pragma once

#include <cstdint>

#include "runtime/text.h"

namespace runtime {

inline constexpr int16_t kMaxCommandLength = 124;

// Runs the command through the interpreter that COMSPEC names (else \COMMAND.COM on the
// current drive), with the machine handed back to the system for the time of the command.
// A command longer than 124 characters raises 5 and runs nothing; a load failure raises 7
// for lack of memory and 5 otherwise. Failures of the command itself are never raised.
void RunCommand(const Text& command);

// The exit code that the interpreter of the last RunCommand returned; 0 before the first.
uint8_t LastCommandExitCode();

}  // namespace runtime
