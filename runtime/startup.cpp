/*
 * Sets the machine up for the program and gives it back. StartUp records the interrupt vectors and
 * the Break setting in g_state, then installs the handlers of kOwnHandlers and turns Break
 * checking off. HandMachineBack undoes both from g_state and TakeMachineBack does them again, so
 * the two are called as a pair around a command. RefuseToStart and RunExitSteps restore the
 * machine before they end the process.
 */
#include "runtime/startup.h"

#include <array>
#include <exception>

#include "machine/machine.h"
#include "runtime/break_check.h"
#include "runtime/console.h"
#include "runtime/critical_error_handler.h"
#include "runtime/open_files.h"
#include "runtime/run_time_error.h"

namespace runtime {
namespace {

using machine::CriticalAction;
using machine::CriticalError;
using machine::InterruptHandler;

// The machine never raises these: it emulates no processor. They stand in the vector table
// as the program's own, to be saved, put back and taken back like the critical-error handler.
CriticalAction DivideErrorHandler(const CriticalError&) { RaiseError(error::kDivisionByZero); }
CriticalAction OverflowHandler(const CriticalError&) { RaiseError(error::kOverflow); }
CriticalAction FloatingPointHandler(const CriticalError&) { return CriticalAction::kIgnore; }

struct OwnHandler {
  uint8_t vector;
  InterruptHandler handler;
};

constexpr size_t kFloatingPointVectors =
    machine::vector::kLastFloatingPoint - machine::vector::kFirstFloatingPoint + 1;

constexpr std::array<OwnHandler, 3 + kFloatingPointVectors> OwnHandlers() {
  std::array<OwnHandler, 3 + kFloatingPointVectors> handlers{{
      {machine::vector::kDivideError, DivideErrorHandler},
      {machine::vector::kOverflow, OverflowHandler},
      {machine::vector::kCriticalError, CriticalErrorHandler},
  }};
  // The floating-point vectors follow the three fixed entries, so a fourth fixed entry needs the 3
  // raised here and in the array size.
  for (size_t i = 0; i < kFloatingPointVectors; ++i)
    handlers[3 + i] = {static_cast<uint8_t>(machine::vector::kFirstFloatingPoint + i),
                       FloatingPointHandler};
  return handlers;
}

constexpr auto kOwnHandlers = OwnHandlers();

struct MachineState {
  bool vectors_saved = false;
  std::array<InterruptHandler, kOwnHandlers.size()> saved_vectors{};
  bool break_saved = false;
  bool user_break = false;
  bool handles_are_console = false;
};

MachineState g_state;

// Shrinks the program's block to the data group: 64 KB, or what there is when less is free.
// Gives the paragraphs kept.
uint16_t KeepDataGroup() {
  uint16_t most = 0;
  // A refused request leaves in most the size that the second call asks for. If that is refused
  // too, the result is 0, which StartUp treats as too little memory.
  if (machine::Dos().ResizeMemory(kDataGroupParagraphs, most) == machine::dos_error::kNone)
    return kDataGroupParagraphs;
  uint16_t unused = 0;
  if (machine::Dos().ResizeMemory(most, unused) == machine::dos_error::kNone) return most;
  return 0;
}

void SaveVectors() {
  for (size_t i = 0; i < kOwnHandlers.size(); ++i)
    g_state.saved_vectors[i] = machine::Dos().GetVector(kOwnHandlers[i].vector);
  g_state.vectors_saved = true;
}

void InstallOwnHandlers() {
  for (const OwnHandler& own : kOwnHandlers) machine::Dos().SetVector(own.vector, own.handler);
}

void PutBackVectors() {
  // Until SaveVectors has run, saved_vectors holds only empty handlers, which must not reach the
  // vector table when the process ends early.
  if (!g_state.vectors_saved) return;
  for (size_t i = 0; i < kOwnHandlers.size(); ++i)
    machine::Dos().SetVector(kOwnHandlers[i].vector, g_state.saved_vectors[i]);
}

// Must not run twice without PutBackBreak between: the second call would read the program's own
// "off" and keep it as the user's setting.
void SaveBreakAndTurnOff() {
  g_state.user_break = machine::Dos().GetBreak();
  g_state.break_saved = true;
  machine::Dos().SetBreak(false);
}

void PutBackBreak() {
  if (g_state.break_saved) machine::Dos().SetBreak(g_state.user_break);
}

}  // namespace

void StartUp() {
  g_state = MachineState{};
  machine::Machine& dos = machine::Dos();
  const machine::DosVersion version = dos.Version();
  if (version.major < 2) dos.EndProcess(0);
  const uint16_t kept = KeepDataGroup();
  if (version.major == 2 && version.minor < 10) RaiseError(error::kRequiresDos210);
  SaveVectors();
  InstallOwnHandlers();
  // Exactly 0x0200 paragraphs (8 KB) still fails, since data and stack would take it all and leave
  // nothing for texts; 0x0201 passes.
  if (kept <= kDataAndStackParagraphs) RaiseError(error::kStartupOutOfMemory);
  g_state.handles_are_console = StandardOutputIsConsole() && StandardInputIsConsole();
  StartConsole();
  SaveBreakAndTurnOff();
  ClearBreakRequest();
}

bool StandardHandlesAreConsole() { return g_state.handles_are_console; }

void HandMachineBack() {
  PutBackBreak();
  PutBackVectors();
}

void TakeMachineBack() {
  // The vectors are not saved again here, so the ones put back later are still those found by
  // StartUp.
  InstallOwnHandlers();
  SaveBreakAndTurnOff();
}

void RestoreMachineState() { HandMachineBack(); }

void RefuseToStart(const Text& reason) {
  CloseOpenFiles();
  RestoreMachineState();
  machine::Dos().RefuseStart(reason.view());
  std::terminate();  // a machine's RefuseStart never comes back
}

void RunExitSteps(uint8_t status) {
  RestoreMachineState();
  machine::Dos().EndProcess(status);
  std::terminate();  // a machine's EndProcess never comes back
}

}  // namespace runtime
