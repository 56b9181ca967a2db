// The command tail that MS-DOS placed in the program segment prefix.
#pragma once

#include "runtime/text.h"

namespace runtime {

// The 127 bytes of the program segment prefix from offset 81h on, as they stand.
Text CommandTailArea();

// The length byte at 80h.
int16_t CommandTailLength();

}  // namespace runtime
