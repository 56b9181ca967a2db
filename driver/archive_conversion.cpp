#include "driver/archive_conversion.h"

#include <array>

namespace driver {
namespace {

constexpr std::array<const char*, 4> kArchiveMarks = {".ARC", ".PAK", ".ZOO", ".MD"};

bool MarksAnArchive(const runtime::Text& name_text) {
  for (const char* mark : kArchiveMarks)
    if (runtime::FindText(name_text, mark) != 0) return true;
  return false;
}

}  // namespace

void ConvertFoundEntry(const runtime::Text& name_text, const int16_t& /*length*/) {
  if (!MarksAnArchive(name_text)) return;
}

}  // namespace driver
