// Teletype output at the cursor, as the BIOS writes characters to the screen.
#pragma once

#include <cstdint>

#include "machine/screen/text_screen.h"

namespace machine {

// CR goes to the start of the row, LF to the next row; any other byte is drawn and moves
// the cursor on. Below the last row the screen scrolls up.
void Teletype(TextScreen& screen, uint8_t ch);

}  // namespace machine
