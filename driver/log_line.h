// The texts of the failure log: the date and the time of day, and the line of one failure.
#pragma once

#include <cstdint>

#include "runtime/text.h"

namespace driver {

// MM-DD-YYYY.
runtime::Text DateText(int16_t month, int16_t day, int16_t year);
// HH:MM:SS on a 24-hour clock, rounded to the nearest second.
runtime::Text TimeText(int16_t hour, int16_t minute, int16_t second, int16_t hundredths);
// "OLD.ARC to OLD.ZIP conversion failed.  02-12-1989  14:03:07", from the clock now.
runtime::Text FailureLine(const runtime::Text& archive_name, const runtime::Text& zip_name);

}  // namespace driver
