/*
 * Pins down the text of a failure log entry: first the date and time formats alone, then the whole
 * line, with a stopped clock so that the expected text can be fixed.
 */
#include "driver/log_line.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/test_machine.h"

namespace {

// The arguments go month, day, year: 2, 12, 1989 gives 02-12-1989.
TEST(LogLine, DateTextHasLeadingZerosAndTheFullYear) {
  EXPECT_EQ(driver::DateText(2, 12, 1989).bytes(), "02-12-1989");
  EXPECT_EQ(driver::DateText(12, 1, 1999).bytes(), "12-01-1999");
  EXPECT_EQ(driver::DateText(1, 1, 2000).bytes(), "01-01-2000");
  EXPECT_EQ(driver::DateText(7, 31, 2099).bytes(), "07-31-2099");
}

TEST(LogLine, TimeTextIsRoundedToTheNearestSecond) {
  struct Case {
    int16_t hour, minute, second, hundredths;
    const char* text;
  };
  // 49 hundredths round down and 50 round up. The carry runs through minutes and hours, and
  // 23:59:59.50 wraps to 00:00:00.
  const Case cases[] = {
      {14, 3, 7, 0, "14:03:07"},    {14, 3, 7, 49, "14:03:07"},   {14, 3, 7, 50, "14:03:08"},
      {14, 3, 59, 50, "14:04:00"},  {14, 59, 59, 99, "15:00:00"}, {0, 0, 0, 0, "00:00:00"},
      {23, 59, 59, 50, "00:00:00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(driver::TimeText(c.hour, c.minute, c.second, c.hundredths).bytes(), c.text) << c.text;
}

// The clock of a machine that stands still at a chosen moment.
class StoppedClockMachine : public machine::Machine {
 public:
  using machine::Machine::Machine;
  void GetDate(machine::DosDate& date) override { date = {1989, 2, 12, 0}; }
  // 97 hundredths push 14:03:06 up to the 14:03:07 expected below, so the line must use the
  // rounded time.
  void GetTime(machine::DosTime& time) override { time = {14, 3, 6, 97}; }
};

TEST(LogLine, FailureLineNamesBothFilesAndTheMoment) {
  testing_support::TestMachineSetup setup;
  StoppedClockMachine machine(setup.config);
  machine::MachineScope scope(machine);
  EXPECT_EQ(driver::FailureLine("OLD.ARC", "OLD.ZIP").bytes(),
            "OLD.ARC to OLD.ZIP conversion failed.  02-12-1989  14:03:07");
}

}  // namespace
