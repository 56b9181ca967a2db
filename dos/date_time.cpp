// The packed date and time words of directory entries.
#include "dos/dos.h"

namespace dos {
namespace {

// Converts between the packed 16-bit date and time words and separate numbers, with one set of
// shifts and widths serving both directions. Unpacking goes through Take and packing through
// Place, so a changed Field changes both alike. Neither direction reports a value that does not
// fit.
struct Field {
  int shift;
  int width;
};
constexpr Field kYear{9, 7}, kMonth{5, 4}, kDay{0, 5};
constexpr Field kHour{11, 5}, kMinute{5, 6}, kHalfSecond{0, 5};
constexpr int kFirstYear = 1980;
constexpr int kCenturyBase = 1900;

int16_t Take(uint16_t word, Field field) {
  return static_cast<int16_t>((word >> field.shift) & ((1 << field.width) - 1));
}

uint16_t Place(int value, Field field) {
  return static_cast<uint16_t>((value & ((1 << field.width) - 1)) << field.shift);
}

}  // namespace

void UnpackDate(const uint16_t& date, int16_t& month, int16_t& day, int16_t& year) {
  month = Take(date, kMonth);
  day = Take(date, kDay);
  year = static_cast<int16_t>(kFirstYear + Take(date, kYear));
}

void UnpackTime(const uint16_t& time, int16_t& hour, int16_t& minute, int16_t& second) {
  hour = Take(time, kHour);
  minute = Take(time, kMinute);
  second = static_cast<int16_t>(2 * Take(time, kHalfSecond));
}

void PackDateTime(const int16_t& month, const int16_t& day, const int16_t& year,
                  const int16_t& hour, const int16_t& minute, const int16_t& second, uint16_t& date,
                  uint16_t& time) {
  // Both ways of writing a year meet here: 1989 gives 1989 - 1980 = 9, and 89 gives 89 - 80 = 9.
  const int year_field =
      year >= kFirstYear ? year - kFirstYear : year - (kFirstYear - kCenturyBase);
  date = static_cast<uint16_t>(Place(year_field, kYear) | Place(month, kMonth) | Place(day, kDay));
  // The halving drops an odd second, so 59 is stored as 29 and unpacks as 58.
  time = static_cast<uint16_t>(Place(hour, kHour) | Place(minute, kMinute) |
                               Place(second / 2, kHalfSecond));
}

}  // namespace dos
