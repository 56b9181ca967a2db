// Resolution of a command-line word into the drive and directory that it names.
#pragma once

#include "runtime/text.h"

namespace driver {

// Sets CurrentDir, CurrentDrive, WorkDrive, SpecDrive, SpecDir, PathPrefix and
// FullPathPrefix of the run for the word. The current drive is the same afterwards as before.
void ResolveSearchSpec(const runtime::Text& search_spec);

}  // namespace driver
