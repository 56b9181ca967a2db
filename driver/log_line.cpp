/*
 * Turns clock values into the texts of a log line; FailureLine reads the clock itself and passes
 * the parts to DateText and TimeText.
 */
#include "driver/log_line.h"

#include <cstdio>

#include "runtime/clock.h"

namespace driver {
namespace {

runtime::Text TwoDigits(int value) {
  char text[8];
  // The remainder keeps the text to two digits, so 1989 would give 89.
  std::snprintf(text, sizeof text, "%02d", value % 100);
  return text;
}

}  // namespace

runtime::Text DateText(int16_t month, int16_t day, int16_t year) {
  const runtime::Text century = year < 2000 ? "19" : "20";
  return TwoDigits(month) + "-" + TwoDigits(day) + "-" + century + TwoDigits(year % 100);
}

runtime::Text TimeText(int16_t hour, int16_t minute, int16_t second, int16_t hundredths) {
  // Rounding is done on the whole count of seconds, so that a carry reaches minutes and hours:
  // 09:59:59.70 makes 36000, which shows as 10:00:00.
  int seconds = (hour * 60 + minute) * 60 + second + (hundredths >= 50 ? 1 : 0);
  seconds %= 24 * 60 * 60;  // the last half second of a day shows as midnight
  return TwoDigits(seconds / 3600) + ":" + TwoDigits(seconds / 60 % 60) + ":" +
         TwoDigits(seconds % 60);
}

runtime::Text FailureLine(const runtime::Text& archive_name, const runtime::Text& zip_name) {
  int16_t month = 0, day = 0, year = 0;
  runtime::TodaysDate(month, day, year);
  const runtime::Text date = DateText(month, day, year);
  int16_t hour = 0, minute = 0, second = 0, hundredths = 0;
  runtime::TimeOfDay(hour, minute, second, hundredths);
  return archive_name + " to " + zip_name + " conversion failed.  " + date + "  " +
         TimeText(hour, minute, second, hundredths);
}

}  // namespace driver
