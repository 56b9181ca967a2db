// The conversion run: the program's main routine.
#pragma once

#include "driver/run_options.h"

namespace driver {

// Reads VORT, prints the banner, converts what every command-line word finds (with -r in
// every directory below too), prints the count and ends the program: status 0 when it
// converted all it found, 1 when an archive was not converted or stays, or a word found
// nothing. A dry run lists what would be converted instead and touches nothing.
void ConversionRun(const RunOptions& options = {});

}  // namespace driver
