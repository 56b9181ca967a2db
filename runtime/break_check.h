// Break (Ctrl-C) at the program's safe points. Break checking is off while the program runs,
// so a Ctrl-C typed meanwhile waits until the program asks; while a command runs, the user's
// setting is in force and the command is stopped. Either way the run ends at the next check.
#pragma once

namespace runtime {

// Whether Ctrl-C was typed since start-up; stays true once it was.
bool BreakRequested();

// At a safe point: when Ctrl-C was typed, prints "^C" CR LF as MS-DOS does, closes the
// files, runs the exit steps and ends with the host's status for an interrupted program
// (130); otherwise returns.
void CheckBreak();

// Forgets a Ctrl-C typed before the run; start-up calls it.
void ClearBreakRequest();

}  // namespace runtime
