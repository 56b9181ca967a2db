// Start-up before the driver runs, the exit steps, and the hand-over of the machine around
// each command: the user's Break setting and the interrupt vectors that the program replaces.
#pragma once

#include <cstdint>

#include "runtime/text.h"

namespace runtime {

// The memory that start-up asks to keep, in 16-byte paragraphs: the 64 KB data group, and
// what its data and stack take before any text can be stored.
inline constexpr uint16_t kDataGroupParagraphs = 0x1000;
inline constexpr uint16_t kDataAndStackParagraphs = 0x0200;

// Checks the version, keeps the data group's memory, installs the program's handlers, notes
// whether the standard handles are the console, and turns Break checking off. Before 2.0
// the process ends at once; before 2.10, and without room for texts, a start-up error.
void StartUp();

// Whether neither standard input nor standard output was redirected at start.
bool StandardHandlesAreConsole();

// Around each command: HandMachineBack puts the user's Break setting and the saved vectors
// back; TakeMachineBack installs the program's handlers again, reads the Break setting
// afresh as the user's and turns Break checking off.
void HandMachineBack();
void TakeMachineBack();

// Puts back what start-up changed on the machine (the Break setting and the vectors).
void RestoreMachineState();

// Restores the machine and ends the process with the exit status; never returns.
[[noreturn]] void RunExitSteps(uint8_t status);

// Ends a program that has touched nothing yet: the files are closed, the machine restored,
// and the host prints the reason as one line and ends the process with its status for a
// run that refuses to start (2). Never returns.
[[noreturn]] void RefuseToStart(const Text& reason);

}  // namespace runtime
