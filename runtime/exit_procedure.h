// The program's exit procedure: what must be done before the program ends, however it ends
// (at its end, at a Ctrl-C, before a failure report), run once.
#pragma once

namespace runtime {

// Installs the procedure; null: none.
void SetExitProcedure(void (*procedure)());

// Runs the procedure once, taking it away first, so that a failure inside it does not run
// it again. A run-time error inside it goes on to its caller.
void RunExitProcedure();

// As RunExitProcedure, on the way to a failure report that is under way: a run-time error
// inside it ends only the procedure.
void RunExitProcedureBeforeReport();

}  // namespace runtime
