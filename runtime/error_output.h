// Lines on DOS standard error (handle 2), beside the console output: why something failed,
// as the programs that the run starts say it on theirs.
#pragma once

#include "runtime/text.h"

namespace runtime {

// The text and CR LF on standard error. Where that is the display, the console goes on below
// the line.
void PrintErrorLine(const Text& text);

}  // namespace runtime
