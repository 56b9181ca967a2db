#include "runtime/startup.h"

#include "runtime/console.h"

namespace runtime {

void StartUp() { StartConsole(); }

void RestoreMachineState() {}

}  // namespace runtime
