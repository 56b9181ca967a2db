// How a character of the display's text memory looks on a UTF-8 terminal.
#pragma once

#include <cstdint>
#include <string>

namespace machine {

// The character of code page 437 that the byte shows on the display, in UTF-8: one column
// for every byte, the control codes as their glyphs and NUL as a blank.
std::string ScreenGlyph(uint8_t ch);

}  // namespace machine
