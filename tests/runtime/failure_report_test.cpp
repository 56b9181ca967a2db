// The failure report: its bytes, its address, the key prompt and the exit status.
#include <gtest/gtest.h>

#include "runtime/console.h"
#include "runtime/run_time_error.h"
#include "runtime/text.h"
#include "tests/runtime/report_checks.h"

namespace runtime_test {
namespace {

// The programs below are a few calls long; the code of each lies within this many bytes.
constexpr uint32_t kProgramReach = 0x400;

// 300 lies above the highest one-byte character code, 255, so this fails in a service that the
// program calls directly.
void FailInTextService() { runtime::CharText(300); }
// Blanks calls RepeatChar, which fails: the report still names the program's call.
void FailInNestedService() { runtime::Blanks(-1); }
// Raises a number that has no message of its own, so the report has to fall back on the general
// text.
void FailWithoutMessage() { runtime::RaiseError(200); }
void PrintAndEnd() {
  runtime::PrintLine("done");
  runtime::EndProgram();
}
// Ends by returning, without a call to EndProgram; the tests expect the same output and status as
// from PrintAndEnd.
void PrintAndReturn() { runtime::PrintLine("done"); }
void EndWithErrorlevelOne() {
  runtime::PrintLine("done");
  runtime::EndProgram(1);
}

struct ReportCase {
  const char* name;
  void (*program)();
  const char* message;
};

const ReportCase kReportCases[] = {
    {"service", FailInTextService, "Illegal function call"},
    {"nested_service", FailInNestedService, "Illegal function call"},
    {"no_message", FailWithoutMessage, "Unprintable error"},
};

class FailureReport : public testing::TestWithParam<ReportCase> {};

// Nothing may appear on the screen and no key may be awaited, because a redirected run has nobody
// to answer a prompt.
TEST_P(FailureReport, GoesToRedirectedOutputWithExitStatusThree) {
  TestMachine machine;
  EXPECT_EQ(machine.Run(GetParam().program), 3);
  EXPECT_TRUE(IsReport(machine.Output(), GetParam().message));
  EXPECT_EQ(machine.key_waits, 0);
  EXPECT_EQ(machine.ScreenRows(), std::vector<std::string>{});
}

// The reported address must lie past the function's first byte and less than 400h bytes on. For
// the nested case this shows that the report names the call to Blanks in the test program, not the
// call that Blanks makes inside the runtime.
TEST_P(FailureReport, AddressIsTheProgramsOwnCall) {
  TestMachine machine;
  machine.Run(GetParam().program);
  // Both values count from the load address, so they compare directly: a function 10200h bytes
  // into the image may be reported from 0001:0201 up to 0001:05FF.
  const uint32_t program = ProgramOffset(reinterpret_cast<const void*>(GetParam().program));
  const uint32_t reported = ReportedAddress(machine.Output());
  EXPECT_GT(reported, program);
  EXPECT_LT(reported, program + kProgramReach);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailureReport, testing::ValuesIn(kReportCases),
                         CaseName<ReportCase>);

TEST(FailureReport, ErrorNumbersWithoutMessageAreUnprintable) {
  // The list takes in both ends of the 16-bit range and 9801h, the direct neighbour of 9802h,
  // which does have a message.
  for (uint16_t number : {0, 1, 13, 255, 0x9801, 0xFFFF})
    EXPECT_STREQ(runtime::ErrorMessage(number), "Unprintable error") << number;
  EXPECT_STREQ(runtime::ErrorMessage(76), "Path not found");
  EXPECT_STREQ(runtime::ErrorMessage(0x9802), "Out of memory");
}

TEST(EndProgram, EndsWithExitStatusZeroAndNoReport) {
  // Each way of ending gets a fresh machine, so output and status cannot carry over from the run
  // before.
  for (void (*program)() : {PrintAndEnd, PrintAndReturn}) {
    TestMachine machine;
    EXPECT_EQ(machine.Run(program), 0);
    EXPECT_EQ(machine.Output(), "done\r\n");
    EXPECT_EQ(runtime::ErrorNumber(), 0);
  }
}

TEST(EndProgram, EndsWithTheStatusItIsGiven) {
  TestMachine machine;
  EXPECT_EQ(machine.Run(EndWithErrorlevelOne), 1);
  EXPECT_EQ(machine.Output(), "done\r\n");
}

struct PromptCase {
  const char* name;
  bool input_console;
  bool output_console;
  bool prompt;
};

// All four combinations of the two handles; a prompt is due in just one, since it needs a screen
// to show it and a keyboard to answer it.
const PromptCase kPromptCases[] = {
    {"both_console", true, true, true},
    {"output_redirected", true, false, false},
    {"input_redirected", false, true, false},
    {"both_redirected", false, false, false},
};

class KeyPrompt : public testing::TestWithParam<PromptCase> {};

const char* const kScreenReport = "Illegal function call in module VORT     at address ";

TEST_P(KeyPrompt, OnlyWhenBothStandardHandlesAreTheConsole) {
  const PromptCase& c = GetParam();
  TestMachine machine(TestSettings().Console(c.input_console, c.output_console));
  std::vector<std::string> rows_at_wait;
  // Copies the screen at the moment the program starts to wait. Looking only after the run could
  // not tell a prompt shown before the wait from one shown after it. Without a wait the copy stays
  // empty.
  machine.on_key_wait = [&] { rows_at_wait = machine.ScreenRows(); };
  EXPECT_EQ(machine.Run(FailInTextService), 3);
  EXPECT_EQ(machine.key_waits, c.prompt ? 1 : 0);

  const std::vector<std::string> rows = machine.ScreenRows();
  // With redirected output the report goes to the file and the screen stays blank, so the row
  // checks further down do not apply.
  if (!c.output_console) {
    EXPECT_TRUE(IsReport(machine.Output(), "Illegal function call"));
    EXPECT_EQ(rows, std::vector<std::string>{});
    return;
  }
  EXPECT_EQ(machine.Output(), "");
  // Stops the test here if rows are missing, because the next lines index rows[0] and rows[1].
  ASSERT_GE(rows.size(), 2u);
  // The report opens with CR LF, which leaves the top row empty and puts the message on the
  // second.
  EXPECT_EQ(rows[0], "");
  EXPECT_TRUE(rows[1].starts_with(kScreenReport)) << rows[1];
  // The 9 is the length of the address, XXXX:XXXX: four digits, a colon and four digits.
  EXPECT_EQ(rows[1].size(), std::string(kScreenReport).size() + 9);
  if (!c.prompt) {
    EXPECT_EQ(rows.size(), 2u);
    return;
  }
  const std::vector<std::string> expected{"", rows[1], "", "Hit any key to return to system"};
  EXPECT_EQ(rows_at_wait, expected);  // the prompt stands before the wait
  EXPECT_EQ(rows, expected);
  // The blank row, report, blank row and prompt fill rows 0 to 3, so a line end after the key puts
  // the cursor on row 4. ScreenRows still gives four rows, so only the cursor shows this line end.
  EXPECT_EQ(machine.Screen().Cursor().row, 4);  // CR LF after the key
  EXPECT_EQ(machine.Screen().Cursor().column, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyPrompt, testing::ValuesIn(kPromptCases), CaseName<PromptCase>);

}  // namespace
}  // namespace runtime_test
