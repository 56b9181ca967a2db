/*
 * Checks how the console lays out text and numbers, both in redirected standard output and on an
 * in-memory screen. An item that would pass the right edge starts a new line instead of being
 * split, with a width of 80 in the file and the screen's own width on the screen. Both set-ups put
 * a machine in scope before they call StartConsole, and what that machine says about its handles
 * decides where output goes. The tests then read back bytes or rows.
 */
#include "runtime/console.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/error_output.h"
#include "tests/support/test_machine.h"

namespace {

using machine::MemoryScreen;
using runtime::PrintLine;
using runtime::PrintNumber;
using runtime::PrintText;
using testing_support::RowText;

// Standard output redirected to a file.
class RedirectedConsole : public ::testing::Test {
 protected:
  RedirectedConsole() : machine_(setup_.config), scope_(machine_) { runtime::StartConsole(); }
  std::string Output() const { return setup_.output.Bytes(); }

  testing_support::TestMachineSetup setup_;
  machine::Machine machine_;
  machine::MachineScope scope_;
};

TEST_F(RedirectedConsole, NumbersHaveASignPositionAndOneBlankBehind) {
  // A number of zero or more has a blank where the minus sign would stand. Two blanks therefore
  // separate -5 and 0, the one behind the first and the sign position of the second.
  for (int32_t number : {5, -5, 0, 32767, -32768}) PrintNumber(number);
  EXPECT_EQ(Output(), " 5 -5  0  32767 -32768 ");
}

// A count past what 16 bits hold keeps its digits and its layout.
TEST_F(RedirectedConsole, ClosingCountPastThirtyTwoThousandKeepsItsDigits) {
  PrintText("Finished!   ");
  PrintNumber(32768);
  PrintLine("files converted.");
  for (int32_t number : {40000, 65536, 2147483647}) PrintNumber(number);
  EXPECT_EQ(Output(), "Finished!    32768 files converted.\r\n 40000  65536  2147483647 ");
}

TEST_F(RedirectedConsole, ClosingLineIsThirtyThreeBytes) {
  PrintText("Finished!   ");
  PrintNumber(5);
  PrintLine("files converted.");
  PrintLine("");
  EXPECT_EQ(Output(), "Finished!    5 files converted.\r\n\r\n");
  // The 33 bytes are 12 for the first item, 3 for " 5 ", 16 for the text and 2 for CR LF. The
  // other 2 are the empty line's own CR LF.
  EXPECT_EQ(Output().size(), 33u + 2u);
}

TEST_F(RedirectedConsole, ItemsAreNeverBrokenButALongOneEndsItsLine) {
  const std::string hundred(100, 'x');
  // At column 0 the long item has no better place to go, so it is written whole, past the width,
  // and the next item begins a new line. Later "next" and 76 letters fill exactly 80 columns,
  // which leaves no room for z.
  PrintText(hundred);
  PrintText("next");
  PrintText(std::string(76, 'y'));  // 4 + 76 = 80 fits
  PrintText("z");
  EXPECT_EQ(Output(), hundred + "\r\nnext" + std::string(76, 'y') + "\r\nz");
}

// A line on standard error goes beside the console output, which goes on where it stood.
TEST_F(RedirectedConsole, AnErrorLineGoesToStandardErrorAlone) {
  PrintText("X.ARC   ");
  runtime::PrintErrorLine("X.ARC: holds the subdirectory SUB");
  PrintLine("Error.");
  EXPECT_EQ(Output(), "X.ARC   Error.\r\n");
  EXPECT_EQ(setup_.errors.Bytes(), "X.ARC: holds the subdirectory SUB\r\n");
}

// Standard output is the console: output goes to the screen, never through the handle.
class ScreenMachine : public machine::Machine {
 public:
  using machine::Machine::Machine;
  // The answer is the same for any handle, so the runtime takes standard output for the console
  // and draws on the screen. The empty output file in the first screen test confirms it.
  machine::ErrorCode GetDeviceInfo(uint16_t, uint16_t& info) override {
    info = machine::device_info::kConsoleDevice;
    return machine::dos_error::kNone;
  }
};

struct ScreenConsole {
  explicit ScreenConsole(int columns, machine::ScreenPosition cursor = {}) {
    // The pointer is shared between the config and this struct, so a test can read the screen that
    // the machine draws on. It has to be in the config before the machine is built.
    setup.config.screen = screen = std::make_shared<MemoryScreen>(columns, 25, cursor);
    machine = std::make_unique<ScreenMachine>(setup.config);
    scope = std::make_unique<machine::MachineScope>(*machine);
    runtime::StartConsole();
  }
  testing_support::TestMachineSetup setup;
  std::shared_ptr<MemoryScreen> screen;
  std::unique_ptr<ScreenMachine> machine;
  std::unique_ptr<machine::MachineScope> scope;
};

void PrintProgressLine() {
  PrintText("OLD.ARC     ");
  PrintText("   Un-archiving.  ");
  PrintText("ZIPing.  ");
  PrintText("Setting Date and Time.  ");
  PrintLine("Done.");
}

// The items are 12, 18 and 9 characters long and reach column 39. The next has 24, and 39 + 24 =
// 63 is past 40, so it moves to the second row, where "Done." still fits. On 80 columns the whole
// line needs just 68.
TEST(ScreenOutput, ProgressLineBreaksBeforeSettingDateOnFortyColumns) {
  ScreenConsole console(40);
  PrintProgressLine();
  EXPECT_EQ(RowText(*console.screen, 0), "OLD.ARC        Un-archiving.  ZIPing.");
  EXPECT_EQ(RowText(*console.screen, 1), "Setting Date and Time.  Done.");
  EXPECT_EQ(console.screen->Cursor().row, 2);
  EXPECT_EQ(console.screen->Cursor().column, 0);
  EXPECT_EQ(console.screen->At(0, 0).attribute, 0x07);
  EXPECT_EQ(console.setup.output.Bytes(), "");
}

TEST(ScreenOutput, ProgressLineStaysOnOneRowOfEighty) {
  ScreenConsole console(80);
  PrintProgressLine();
  EXPECT_EQ(RowText(*console.screen, 0),
            "OLD.ARC        Un-archiving.  ZIPing.  Setting Date and Time.  Done.");
  EXPECT_EQ(RowText(*console.screen, 1), "");
}

TEST(ScreenOutput, AFullRowIsFollowedByTheNextRowWithoutABlankOne) {
  ScreenConsole console(80);
  // The 80 characters fill the row without moving on to the next one yet, so the line end that
  // follows moves down a single row.
  PrintLine(std::string(80, 'a'));
  PrintLine("b");
  EXPECT_EQ(RowText(*console.screen, 0), std::string(80, 'a'));
  EXPECT_EQ(RowText(*console.screen, 1), "b");
  EXPECT_EQ(console.screen->Cursor().row, 2);
}

TEST(ScreenOutput, StartsAtTheCursorAndCountsWhatStandsLeftOfIt) {
  ScreenConsole console(80, {5, 70});
  PrintText("12345");    // columns 70 to 74
  PrintText("abcdefg");  // 75 + 7 > 80: the next row
  EXPECT_EQ(RowText(*console.screen, 5), std::string(70, ' ') + "12345");
  EXPECT_EQ(RowText(*console.screen, 6), "abcdefg");
}

TEST(ScreenOutput, TheLastRowIsNeverScrolled) {
  ScreenConsole console(80, {24, 0});
  console.screen->Put({24, 0}, 'L', 0x07);
  PrintText("first");  // the cursor stood on the last row: output starts on the row above
  EXPECT_EQ(RowText(*console.screen, 23), "first");
  // Rows 0 to 23 scroll and row 24 stays. This line end moves "first" from row 23 to 22; the one
  // after "second" moves them to 21 and 22 and leaves row 23 empty for the cursor.
  PrintLine("");  // a line end on the bottom row of the scrolling area scrolls it
  PrintLine("second");
  EXPECT_EQ(RowText(*console.screen, 21), "first");
  EXPECT_EQ(RowText(*console.screen, 22), "second");
  EXPECT_EQ(RowText(*console.screen, 23), "");
  EXPECT_EQ(RowText(*console.screen, 24), "L");
  EXPECT_EQ(console.screen->Cursor().row, 23);
}

TEST(ScreenOutput, AnItemLongerThanTheRowRunsOnOverSeveralRows) {
  ScreenConsole console(40);
  // The 100 characters take two full rows of 40 and 20 columns of a third. Unlike in redirected
  // output, the long item does not end its line, so y follows directly.
  PrintText(std::string(100, 'x'));
  PrintText("y");  // the current column is the 20 of the last row
  EXPECT_EQ(RowText(*console.screen, 0), std::string(40, 'x'));
  EXPECT_EQ(RowText(*console.screen, 1), std::string(40, 'x'));
  EXPECT_EQ(RowText(*console.screen, 2), std::string(20, 'x') + "y");
}

}  // namespace
