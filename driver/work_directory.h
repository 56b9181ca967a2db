// The work subdirectory into which archives are unpacked.
#pragma once

#include "runtime/text.h"

namespace driver {

// WorkDir + "TMP$DRU".
runtime::Text WorkSubdir();
// Holds WorkDir, where the work subdirectory and the failure log lie, for this run to its
// end: a run that finds another one holding it refuses to start. A WorkDir that is not
// there is not held; the run fails where it first uses it.
void HoldWorkDir();
// Removes everything below the work subdirectory; false when something stays. A work
// subdirectory that is not there is empty.
bool EmptyWorkSubdir();
// Where the entry of that path lies: in the work subdirectory or below it, where emptying it
// would take it away; elsewhere (also when there is no work subdirectory); or where, cannot
// be told (its canonical path cannot be had).
enum class Place { kInWorkSubdir, kElsewhere, kUnknown };
Place WhereItLies(const runtime::Text& path);
// Sets aside what the work subdirectory holds, as the directory TMP$DRU.001 (or the next
// free number) beside it, and makes it anew: an earlier run's leftovers or what someone put
// there are kept, never removed. True when the work subdirectory is then empty, or not there.
bool ClaimWorkSubdir();
// Whether it holds nothing at all, hidden and system files and directories included.
bool WorkSubdirIsEmpty();
// Whether it holds a directory, which a zip step takes only with its tree (false when the
// work subdirectory cannot be read).
bool WorkSubdirHoldsADirectory();
// The work subdirectory with its drive, as a user finds it ("C:\TEMP\TMP$DRU").
runtime::Text WorkSubdirWithDrive();
// The first entry that it holds, as WorkSubdirWithDrive() and its name; empty for none.
runtime::Text FirstInWorkSubdir();

}  // namespace driver
