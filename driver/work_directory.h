// The work subdirectory into which archives are unpacked.
#pragma once

#include "runtime/text.h"

namespace driver {

// WorkDir + "TMP$DRU".
runtime::Text WorkSubdir();
// Removes everything below the work subdirectory; false when something stays. A work
// subdirectory that is not there is empty.
bool EmptyWorkSubdir();
// Whether the entry of that path lies in the work subdirectory or below it, where emptying
// it would take it away.
bool LiesInWorkSubdir(const runtime::Text& path);
// Whether it holds nothing at all, hidden and system files and directories included.
bool WorkSubdirIsEmpty();
// Whether it holds something that a zip step of every file in it leaves behind: a
// directory, a hidden or a system file.
bool WorkSubdirHoldsWhatZipLeaves();

}  // namespace driver
