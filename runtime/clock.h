// The date and the time of day that MS-DOS keeps.
#pragma once

#include <cstdint>

namespace runtime {

void TodaysDate(int16_t& month, int16_t& day, int16_t& year);
void TimeOfDay(int16_t& hour, int16_t& minute, int16_t& second, int16_t& hundredths);

}  // namespace runtime
