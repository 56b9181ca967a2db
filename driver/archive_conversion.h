// Converting one found entry: an archive of one of the old formats becomes a ZIP beside it.
#pragma once

#include <cstdint>

#include "runtime/text.h"

namespace driver {

// The entry's 12-column name text and the length of its name.
void ConvertFoundEntry(const runtime::Text& name_text, const int16_t& length);

}  // namespace driver
