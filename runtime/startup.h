// Start-up before the driver runs, and the exit steps that hand the machine back.
#pragma once

namespace runtime {

void StartUp();
// Puts back what start-up changed on the machine: the Break setting and the vectors.
void RestoreMachineState();

}  // namespace runtime
