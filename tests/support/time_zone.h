// Local time for the tests: a time zone set for a scope, and the instants around its changes
// of summer time that the date and time words must keep.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace testing_support {

// TZ set to the zone while the object lives, and the previous setting put back after.
class TimeZone {
 public:
  explicit TimeZone(const std::string& zone) {
    if (const char* was = std::getenv("TZ")) previous_ = was;
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }
  ~TimeZone() {
    if (previous_)
      setenv("TZ", previous_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

struct WallTime {
  int year, month, day, hour, minute, second;

  uint16_t DosDate() const {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  }
  uint16_t DosTime() const {
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  }
  // The instant when this is the time in UTC.
  std::time_t AsUtc() const {
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    return timegm(&utc);
  }
  // "YYYY-MM-DD hh:mm:ss".
  std::string Text() const {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour,
                  minute, second);
    return text;
  }
};

// A local time in a zone and the same instant in UTC.
struct ZonedInstant {
  const char* zone;
  WallTime local;
  WallTime utc;
};

// In Berlin: a summer and a winter day, and both sides of each change of 2021 (at 01:00 UTC
// on 28 March and on 31 October); in UTC, the same wall times.
inline constexpr ZonedInstant kZonedInstants[] = {
    {"Europe/Berlin", {1993, 7, 5, 12, 0, 0}, {1993, 7, 5, 10, 0, 0}},
    {"Europe/Berlin", {1993, 1, 5, 12, 0, 0}, {1993, 1, 5, 11, 0, 0}},
    {"Europe/Berlin", {2021, 3, 28, 1, 59, 58}, {2021, 3, 28, 0, 59, 58}},
    {"Europe/Berlin", {2021, 3, 28, 3, 0, 0}, {2021, 3, 28, 1, 0, 0}},
    {"Europe/Berlin", {2021, 10, 31, 1, 59, 58}, {2021, 10, 30, 23, 59, 58}},
    {"Europe/Berlin", {2021, 10, 31, 3, 0, 0}, {2021, 10, 31, 2, 0, 0}},
    {"UTC", {1993, 7, 5, 12, 0, 0}, {1993, 7, 5, 12, 0, 0}},
    {"UTC", {2021, 3, 28, 1, 59, 58}, {2021, 3, 28, 1, 59, 58}},
    {"UTC", {2021, 10, 31, 3, 0, 0}, {2021, 10, 31, 3, 0, 0}},
};

}  // namespace testing_support
