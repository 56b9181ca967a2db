// Code page 437, in which MS-DOS names and texts are written, and its characters in Unicode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace machine {

// The Unicode character of a byte of the code page: ASCII below 80h, the code page's own
// letters, box pieces and signs above.
uint16_t Cp437CodePoint(uint8_t byte);

// A character of the Basic Multilingual Plane in UTF-8.
std::string Utf8Of(uint16_t code_point);

// A text of the code page in UTF-8.
std::string Cp437ToUtf8(std::string_view text);

}  // namespace machine
