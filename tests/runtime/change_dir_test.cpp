/*
 * Checks which directory ChangeDir makes current on which drive, and which run-time error a
 * failure raises. The fixture maps two host directories to C: and D:, starts on C:, and puts a
 * machine in scope for the runtime to use. A separate machine refuses every change and keeps the
 * path it was given, so the test can compare it with the caller's.
 */
#include "runtime/change_dir.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunTimeErrorOf;

class ChangeDirTest : public ::testing::Test {
 protected:
  ChangeDirTest() {
    fs::create_directories(setup_.root.path() / "c" / "DL");
    fs::create_directories(setup_.root.path() / "d" / "TEMP" / "TMP$DRU");
    setup_.root.Write("c/DL/OLD.ARC", "archive");
    setup_.config.drives = {{'C', setup_.root.path() / "c"}, {'D', setup_.root.path() / "d"}};
    setup_.config.host_cwd = setup_.root.path() / "c";
    // The machine is built here and not in the initializer list because the config has to be
    // filled in first; the optional members allow that delay.
    machine_.emplace(setup_.config);
    scope_.emplace(*machine_);
  }
  std::string CurrentDir(uint8_t drive) {
    std::array<uint8_t, 64> dir{};
    EXPECT_EQ(machine_->GetCurrentDirectory(drive, dir), 0);
    return reinterpret_cast<const char*>(dir.data());
  }

  testing_support::TestMachineSetup setup_;
  std::optional<machine::Machine> machine_;
  std::optional<machine::MachineScope> scope_;
};

TEST_F(ChangeDirTest, ADirectoryOfAnotherDriveBecomesItsCurrentAndTheCurrentDriveStays) {
  runtime::ChangeDir("D:\\TEMP\\TMP$DRU");
  // This number counts from 0, so 2 is C:, whereas GetCurrentDirectory counts from 1: 3 is C: and
  // 4 is D:.
  EXPECT_EQ(machine_->CurrentDrive(), 2);
  EXPECT_EQ(CurrentDir(4), "TEMP\\TMP$DRU");
  EXPECT_EQ(CurrentDir(3), "");
  runtime::ChangeDir("dl");
  EXPECT_EQ(CurrentDir(3), "DL");
}

TEST_F(ChangeDirTest, FailuresRaisePathNotFound) {
  for (const char* path : {"", "C:\\NOPE", "D:\\TEMP\\NOPE", "C:\\DL\\OLD.ARC", "Q:\\"})
    EXPECT_EQ(RunTimeErrorOf([&] { runtime::ChangeDir(path); }), 76) << path;
  EXPECT_EQ(CurrentDir(3), "");
}

class DenyingMachine : public machine::Machine {
 public:
  using machine::Machine::Machine;
  machine::ErrorCode ChangeDirectory(const char* path) override {
    asked = path;
    return machine::dos_error::kAccessDenied;
  }
  std::string asked;
};

TEST(ChangeDir, AccessDeniedRaisesPathFileAccessErrorAndThePathGoesUnchanged) {
  testing_support::TestMachineSetup setup;
  DenyingMachine dos(setup.config);
  machine::MachineScope scope(dos);
  EXPECT_EQ(RunTimeErrorOf([] { runtime::ChangeDir("d:temp/Sub "); }), 75);
  EXPECT_EQ(dos.asked, "d:temp/Sub ");
}

}  // namespace
