/*
 * Reads the date or the time from the machine into a local record and copies its fields out to the
 * caller's 16-bit variables.
 */
#include "runtime/clock.h"

#include "machine/machine.h"

namespace runtime {

void TodaysDate(int16_t& month, int16_t& day, int16_t& year) {
  machine::DosDate date{};
  machine::Dos().GetDate(date);
  month = date.month;
  day = date.day;
  year = static_cast<int16_t>(date.year);
}

void TimeOfDay(int16_t& hour, int16_t& minute, int16_t& second, int16_t& hundredths) {
  machine::DosTime time{};
  machine::Dos().GetTime(time);
  hour = time.hour;
  minute = time.minute;
  second = time.second;
  hundredths = time.hundredths;
}

}  // namespace runtime
