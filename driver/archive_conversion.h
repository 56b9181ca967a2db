// Converting one found entry: an archive of one of the old formats becomes a ZIP beside it.
#pragma once

#include <cstdint>

#include "runtime/text.h"

namespace driver {

// Whether a found entry's name text marks an archive that a run converts.
bool MarksAnArchive(const runtime::Text& name_text);
// The name of an archive's ZIP: the characters of its name before the first "." and ".ZIP".
runtime::Text ZipNameOf(const runtime::Text& archive_name);

// The entry's 12-column name text and the length of its name.
void ConvertFoundEntry(const runtime::Text& name_text, const int16_t& length);

}  // namespace driver
