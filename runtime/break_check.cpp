/*
 * Turns a noted Ctrl-C into an orderly end of the run, remembering it in a flag until it is acted
 * on.
 */
#include "runtime/break_check.h"

#include "machine/machine.h"
#include "machine/services/break_signal.h"
#include "runtime/direct_output.h"
#include "runtime/exit_procedure.h"
#include "runtime/open_files.h"
#include "runtime/startup.h"

namespace runtime {
namespace {

bool g_break_requested = false;

}  // namespace

bool BreakRequested() {
  if (machine::Dos().TakeBreakKey()) g_break_requested = true;
  return g_break_requested;
}

void ClearBreakRequest() {
  machine::Dos().TakeBreakKey();
  g_break_requested = false;
}

void CheckBreak() {
  if (!BreakRequested()) return;
  // Cleared first, so that a check made during the ending does not start it again for the same
  // key.
  g_break_requested = false;
  PrintDirect("^C\r\n");
  RunExitProcedure();
  CloseOpenFiles();
  RunExitSteps(machine::BreakExitStatus());
}

}  // namespace runtime
