// The date and time words of a file are its host time in local time, in a zone with summer
// time as in UTC, on both sides of each change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "machine/machine.h"
#include "tests/support/test_machine.h"
#include "tests/support/time_zone.h"

namespace {

using testing_support::kZonedInstants;
using testing_support::TimeZone;
using testing_support::ZonedInstant;

std::string Describe(const ZonedInstant& instant) {
  return instant.local.Text() + " in " + instant.zone;
}

TEST(TimeZones, SetFileDateTimeGivesTheInstantOfTheLocalTime) {
  for (const ZonedInstant& instant : kZonedInstants) {
    SCOPED_TRACE(Describe(instant));
    const TimeZone zone(instant.zone);
    testing_support::TestMachineSetup setup;
    const auto file = setup.root.Write("STAMP.TXT", "t");
    machine::Machine dos(setup.config);
    uint16_t handle = 0;
    ASSERT_EQ(dos.Open("STAMP.TXT", machine::open_mode::kWrite, handle), 0);
    EXPECT_EQ(dos.SetFileDateTime(handle, instant.local.DosDate(), instant.local.DosTime()), 0);
    dos.Close(handle);
    struct stat st = {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, instant.utc.AsUtc());
  }
}

TEST(TimeZones, TheHostTimeReadsAsItsLocalTimeInTheFileAndTheSearch) {
  for (const ZonedInstant& instant : kZonedInstants) {
    SCOPED_TRACE(Describe(instant));
    const TimeZone zone(instant.zone);
    testing_support::TestMachineSetup setup;
    const auto file = setup.root.Write("STAMP.TXT", "t");
    const timespec times[2] = {{0, UTIME_OMIT}, {instant.utc.AsUtc(), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    machine::Machine dos(setup.config);
    uint16_t handle = 0;
    ASSERT_EQ(dos.Open("STAMP.TXT", machine::open_mode::kRead, handle), 0);
    uint16_t date = 0, time = 0;
    EXPECT_EQ(dos.GetFileDateTime(handle, date, time), 0);
    dos.Close(handle);
    EXPECT_EQ(date, instant.local.DosDate());
    EXPECT_EQ(time, instant.local.DosTime());
    uint8_t area[machine::dta::kSize] = {};
    dos.SetDta(area);
    ASSERT_EQ(dos.FindFirst("STAMP.TXT", 0), 0);
    EXPECT_EQ(area[machine::dta::kDate] | area[machine::dta::kDate + 1] << 8,
              instant.local.DosDate());
    EXPECT_EQ(area[machine::dta::kTime] | area[machine::dta::kTime + 1] << 8,
              instant.local.DosTime());
  }
}

// A local time that the zone skips has no instant: the file keeps the words that it was
// given, in the file and the search, until it is written again.
TEST(TimeZones, WordsInTheSkippedHourReadBackAsGiven) {
  const testing_support::WallTime skipped{2021, 3, 14, 2, 30, 0};
  const TimeZone zone("America/New_York");
  testing_support::TestMachineSetup setup;
  setup.root.Write("STAMP.TXT", "t");
  machine::Machine dos(setup.config);
  uint16_t handle = 0;
  ASSERT_EQ(dos.Open("STAMP.TXT", machine::open_mode::kReadWrite, handle), 0);
  ASSERT_EQ(dos.SetFileDateTime(handle, skipped.DosDate(), skipped.DosTime()), 0);
  uint16_t date = 0, time = 0;
  EXPECT_EQ(dos.GetFileDateTime(handle, date, time), 0);
  EXPECT_EQ(date, skipped.DosDate());
  EXPECT_EQ(time, skipped.DosTime());
  dos.Close(handle);
  uint8_t area[machine::dta::kSize] = {};
  dos.SetDta(area);
  ASSERT_EQ(dos.FindFirst("STAMP.TXT", 0), 0);
  EXPECT_EQ(area[machine::dta::kTime] | area[machine::dta::kTime + 1] << 8, skipped.DosTime());
  // Written again, it has the time of its host stamp.
  ASSERT_EQ(dos.Open("STAMP.TXT", machine::open_mode::kReadWrite, handle), 0);
  uint16_t count = 0;
  ASSERT_EQ(
      dos.Write(handle, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("u"), 1), count),
      0);
  dos.Close(handle);
  ASSERT_EQ(dos.FindFirst("STAMP.TXT", 0), 0);
  EXPECT_NE(area[machine::dta::kTime] | area[machine::dta::kTime + 1] << 8, skipped.DosTime());
}

}  // namespace
