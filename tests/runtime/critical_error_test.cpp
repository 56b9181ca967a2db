// Critical errors met by a machine service: the run-time error that each becomes, the disk
// reset for a write-protected disk, and the address of the program's call.
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "machine/services/call_site.h"
#include "runtime/critical_error_handler.h"
#include "runtime/run_time_error.h"
#include "tests/runtime/report_checks.h"

namespace runtime_test {
namespace {

namespace code = machine::critical_code;
using machine::CriticalError;

constexpr uint32_t kProgramReach = 0x400;

// Stands for a DOS service of the program: it records the program's call site as every
// service does, and searches.
[[gnu::noinline]] machine::ErrorCode SearchService() {
  const machine::CallSite site(__builtin_return_address(0));
  return machine::Dos().FindFirst("*.*", 0x10);
}

// Not a tail call, so that the program's own call stays on the stack in optimised builds.
[[gnu::noinline]] void SearchFromProgram() {
  SearchService();
  asm volatile("" ::: "memory");
}

struct CriticalCase {
  const char* name;
  CriticalError error;
  machine::DosVersion version;
  std::optional<uint16_t> extended_error;
  const char* message;
};

constexpr CriticalError Block(uint8_t c) { return {.code = c, .block_device = true}; }
constexpr CriticalError Character(uint8_t c) { return {.code = c, .block_device = false}; }

const CriticalCase kCriticalCases[] = {
    {"write_protected", Block(code::kWriteProtected), {5, 0}, {}, "Permission denied"},
    {"unknown_unit", Block(code::kUnknownUnit), {5, 0}, {}, "Device unavailable"},
    {"out_of_paper", Character(code::kOutOfPaper), {5, 0}, {}, "Out of paper"},
    {"write_fault", Block(code::kWriteFault), {5, 0}, {}, "Device fault"},
    {"drive_not_ready", Block(code::kDriveNotReady), {5, 0}, {}, "Disk not ready"},
    {"unknown_media", Block(code::kUnknownMedia), {5, 0}, {}, "Disk-media error"},
    {"device_not_ready", Character(code::kDriveNotReady), {5, 0}, {}, "Device timeout"},
    {"device_unknown_media", Character(code::kUnknownMedia), {5, 0}, {}, "Device I/O error"},
    {"general_failure", Block(code::kGeneralFailure), {5, 0}, {}, "Device I/O error"},
    {"read_fault", Block(code::kReadFault), {2, 11}, {}, "Device I/O error"},
    {"sharing_violation", Block(code::kGeneralFailure), {3, 30}, 0x20, "Permission denied"},
    {"lock_violation", Block(code::kGeneralFailure), {3, 0}, 0x21, "Permission denied"},
    {"sharing_before_dos_3", Block(code::kGeneralFailure), {2, 11}, 0x20, "Device I/O error"},
    {"sharing_comes_first", Block(code::kDriveNotReady), {5, 0}, 0x20, "Permission denied"},
};

class CriticalErrorReport : public testing::TestWithParam<CriticalCase> {};

TEST_P(CriticalErrorReport, EndsWithItsMessageAndNoPrompt) {
  const CriticalCase& c = GetParam();
  TestMachine machine(TestSettings().Version(c.version).ExtendedError(c.extended_error));
  machine.inject = c.error;
  EXPECT_EQ(machine.Run(SearchFromProgram), runtime::kFailureReportStatus);
  EXPECT_TRUE(IsReport(machine.Output(), c.message));
  EXPECT_FALSE(machine.returned_from_handler);
  EXPECT_EQ(machine.key_waits, 0);
  EXPECT_EQ(machine.disk_resets, c.error.code == code::kWriteProtected ? 1 : 0);
  EXPECT_EQ(machine.GetVector(machine::vector::kCriticalError), nullptr);  // put back
}

TEST_P(CriticalErrorReport, AddressIsTheProgramsCallOfTheService) {
  TestMachine machine(TestSettings().Version(GetParam().version));
  machine.inject = GetParam().error;
  machine.Run(SearchFromProgram);
  const uint32_t program = ProgramOffset(reinterpret_cast<const void*>(SearchFromProgram));
  const uint32_t reported = ReportedAddress(machine.Output());
  EXPECT_GT(reported, program);
  EXPECT_LT(reported, program + kProgramReach);
}

INSTANTIATE_TEST_SUITE_P(Cases, CriticalErrorReport, testing::ValuesIn(kCriticalCases),
                         CaseName<CriticalCase>);

TEST(CriticalError, DuringTheDiskResetIsIgnored) {
  TestMachine machine;
  machine.inject = Block(code::kWriteProtected);
  machine.inject_on_reset = Block(code::kGeneralFailure);
  EXPECT_EQ(machine.Run(SearchFromProgram), runtime::kFailureReportStatus);
  EXPECT_EQ(machine.disk_resets, 1);
  EXPECT_EQ(machine.critical_results_on_reset, 1);  // the reset went on
  EXPECT_TRUE(IsReport(machine.Output(), "Permission denied"));
}

TEST(CriticalError, ExtendedErrorOfTheMachineDuringTheHandler) {
  // Without a test override, the machine itself tells 59h: 13h plus the critical code.
  TestMachine machine(TestSettings().Version({3, 30}));
  machine.inject = Block(code::kDriveNotReady);
  machine.Run(SearchFromProgram);
  EXPECT_TRUE(IsReport(machine.Output(), "Disk not ready"));
}

}  // namespace
}  // namespace runtime_test
