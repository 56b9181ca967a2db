// The blank-separated words of the command tail, lower-case letters raised and "/" read as
// the backslash.
#pragma once

#include <cstdint>

#include "runtime/text.h"

namespace driver {

// The n-th word of the command tail; the empty text when the tail holds fewer than n words.
runtime::Text CommandWord(const int16_t& n);

}  // namespace driver
