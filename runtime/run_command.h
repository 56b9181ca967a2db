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

// Runs one of the machine's own programs (see machine/services/own_program.h) directly, as 4B00h
// runs a program that its path names, with " " and the arguments as its command tail: no
// interpreter, so nothing that COMSPEC names stands in for it. The machine is handed back to
// the system for its time, as for a command. False, and nothing run, when the machine has
// no such program or the arguments do not fit a command tail.
bool RunOwnProgram(const Text& name, const Text& arguments);

// The exit code that the interpreter of the last RunCommand returned, or the program of the
// last RunOwnProgram; 0 before the first.
uint8_t LastCommandExitCode();

// Whether the programs of the last RunCommand or RunOwnProgram wrote to standard error
// through the machine, and whether a program of the host ran among them, whose own output
// cannot be told.
bool LastCommandWroteErrorOutput();
bool LastCommandRanHostProgram();

}  // namespace runtime
