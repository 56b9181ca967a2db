// The conversion run: the program's main routine.
#pragma once

namespace driver {

// Reads VORT, prints the banner, converts what every command-line word finds, prints the
// count and ends the program.
void ConversionRun();

}  // namespace driver
