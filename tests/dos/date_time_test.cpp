/*
 * Checks how calendar values are packed into the two 16-bit MS-DOS words and read back. Table rows
 * go through PackDateTime, the words are compared, and the same words are then unpacked. Two
 * further tests cover words of zero and values too wide for their fields.
 */
#include <gtest/gtest.h>

#include "dos/dos.h"

namespace {

TEST(PackedDateTime, PackingAndReadingBack) {
  // The first row by hand: (1989 - 1980) << 9 | 2 << 5 | 12 is 0x124C, and 14 << 11 | 3 << 5 | 7 /
  // 2 is 0x7063. Seconds are stored halved, so 7 reads back as 6.
  const struct {
    int16_t month, day, year, hour, minute, second;
    uint16_t date, time;
    int16_t read_year, read_second;
  } cases[] = {
      {2, 12, 1989, 14, 3, 7, 0x124C, 0x7063, 1989, 6},
      {2, 12, 89, 14, 3, 7, 0x124C, 0x7063, 1989, 6},  // a year below 1980 counts from 1900
      {1, 1, 1980, 0, 0, 0, 0x0021, 0x0000, 1980, 0},
      {1, 1, 80, 0, 0, 0, 0x0021, 0x0000, 1980, 0},
      {12, 31, 2107, 23, 59, 59, 0xFF9F, 0xBF7D, 2107, 58},  // 59 packs as 29
      {6, 15, 2024, 12, 30, 58, 0x58CF, 0x63DD, 2024, 58},   // 58 survives
  };
  for (const auto& c : cases) {
    uint16_t date = 0, time = 0;
    dos::PackDateTime(c.month, c.day, c.year, c.hour, c.minute, c.second, date, time);
    EXPECT_EQ(date, c.date) << c.year;
    EXPECT_EQ(time, c.time) << c.year;
    int16_t month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    dos::UnpackDate(date, month, day, year);
    dos::UnpackTime(time, hour, minute, second);
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(day, c.day);
    EXPECT_EQ(year, c.read_year);
    EXPECT_EQ(hour, c.hour);
    EXPECT_EQ(minute, c.minute);
    EXPECT_EQ(second, c.read_second);
  }
}

// Month 0 and day 0 are no calendar date, yet they come back as they are; the year field of 0
// means 1980.
TEST(PackedDateTime, ZeroWordsReadWithoutARangeTest) {
  int16_t month = -1, day = -1, year = -1, hour = -1, minute = -1, second = -1;
  dos::UnpackDate(0, month, day, year);
  dos::UnpackTime(0, hour, minute, second);
  EXPECT_EQ(month, 0);
  EXPECT_EQ(day, 0);
  EXPECT_EQ(year, 1980);
  EXPECT_EQ(hour, 0);
  EXPECT_EQ(minute, 0);
  EXPECT_EQ(second, 0);
}

TEST(PackedDateTime, ValuesTooWideForTheirFieldsKeepTheirLowBits) {
  uint16_t date = 0, time = 0;
  dos::PackDateTime(-1, 12, 1989, -1, 3, 7, date, time);
  EXPECT_EQ(date, 0x13EC);  // month 15; the day and year stay
  EXPECT_EQ(time, 0xF863);  // hour 31; the minute and second stay
}

}  // namespace
