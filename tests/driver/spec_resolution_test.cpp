/*
 * Checks how a search word is split into drive and directory and turned into path prefixes, given
 * the current drive and directory. Each test sets WorkDir in the shared run state, calls
 * ResolveSearchSpec inside a machine scope, and reads the results back from that state. Two
 * temporary directories stand in for drives A: and C:.
 */
#include "driver/spec_resolution.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/run_state.h"
#include "tests/support/test_machine.h"

namespace {

// Records the drives that are selected, so that a test sees every switch.
class DriveRecordingMachine : public machine::Machine {
 public:
  using machine::Machine::Machine;
  uint8_t SelectDrive(uint8_t drive) override {
    // Drives count from 0, so 0 is A and 2 is C. A drive that does not exist is logged too, as Q
    // is in the table below.
    selected.push_back(static_cast<char>('A' + drive));
    return machine::Machine::SelectDrive(drive);
  }
  std::string selected;
};

struct ResolutionCase {
  const char* word;
  const char* spec_drive;
  const char* spec_dir;
  const char* path_prefix;
  const char* full_path_prefix;
  const char* selected;  // the drives selected on the way
};

// C: is current at \DL, A: is at its root.
class Resolution : public ::testing::Test {
 protected:
  Resolution() {
    std::filesystem::create_directories(c_.path() / "DL");
    setup_.config.drives = {{'A', a_.path()}, {'C', c_.path()}};
    setup_.config.host_cwd = c_.path() / "DL";
  }
  testing_support::TempDir a_;
  testing_support::TempDir c_;
  testing_support::TestMachineSetup setup_;
};

TEST_F(Resolution, WordsResolveIntoTheirDriveAndDirectory) {
  // A word whose directory starts at the root needs no drive switch. Otherwise the word's drive is
  // selected to learn its current directory, then C: again: A:*.ARC logs AC. For SUB\*.ARC the
  // short prefix stays C:SUB\, while the full one puts \DL in front. A directory that already ends
  // in a backslash gets no second one, and .. is kept as written.
  const ResolutionCase cases[] = {
      {"*.*", "C:", "\\DL", "C:\\DL\\", "C:\\DL\\", "CC"},
      {"*.ARC", "C:", "\\DL", "C:\\DL\\", "C:\\DL\\", "CC"},
      {"A:*.ARC", "A:", "\\", "A:\\", "A:\\", "AC"},
      {"A:\\ARC\\*.*", "A:", "\\ARC", "A:\\ARC\\", "A:\\ARC\\", ""},
      {"\\DL\\*.ARC", "C:", "\\DL", "C:\\DL\\", "C:\\DL\\", ""},
      {"\\*.ARC", "C:", "\\", "C:\\", "C:\\", ""},
      {"A:\\*.ARC", "A:", "\\", "A:\\", "A:\\", ""},
      // A relative directory is written in full from its drive's current directory.
      {"SUB\\*.ARC", "C:", "SUB", "C:SUB\\", "C:\\DL\\SUB\\", "CC"},
      {"..\\*.ARC", "C:", "..", "C:..\\", "C:\\DL\\..\\", "CC"},
      {"SUB\\\\*.ARC", "C:", "SUB\\", "C:SUB\\", "C:\\DL\\SUB\\", "CC"},
      {"A:SUB\\*.ARC", "A:", "SUB", "A:SUB\\", "A:\\SUB\\", "AC"},
      {"\\DL\\\\*.ARC", "C:", "\\DL\\", "C:\\DL\\", "C:\\DL\\", ""},
      {"a:*.arc", "a:", "\\", "a:\\", "a:\\", "AC"},
      {"Q:*.ARC", "Q:", "\\DL", "Q:\\DL\\", "Q:\\DL\\", "QC"},  // no such drive: C: stays current
  };
  for (const ResolutionCase& c : cases) {
    // A new machine for each word starts with an empty log and with C: current.
    DriveRecordingMachine machine(setup_.config);
    machine::MachineScope scope(machine);
    driver::Run().WorkDir = "\\";
    driver::ResolveSearchSpec(c.word);
    const driver::RunState& run = driver::Run();
    EXPECT_EQ(run.SpecDrive.bytes(), c.spec_drive) << c.word;
    EXPECT_EQ(run.SpecDir.bytes(), c.spec_dir) << c.word;
    EXPECT_EQ(run.PathPrefix.bytes(), c.path_prefix) << c.word;
    EXPECT_EQ(run.FullPathPrefix.bytes(), c.full_path_prefix) << c.word;
    EXPECT_EQ(run.CurrentDrive.bytes(), "C:") << c.word;
    EXPECT_EQ(run.CurrentDir.bytes(), "\\DL") << c.word;
    EXPECT_EQ(machine.selected, c.selected) << c.word;
    // Drive 2 is C:, so each word must leave the current drive as it found it.
    EXPECT_EQ(machine.CurrentDrive(), 2) << c.word;
  }
}

// A drive written in WorkDir is taken as it stands, in its own case, even d:, which this setup
// does not map. Without one, the current drive C: is used.
TEST_F(Resolution, WorkDriveComesFromTheWorkDirectory) {
  const std::pair<const char*, const char*> cases[] = {
      {"\\", "C:"}, {"d:\\TEMP\\", "d:"}, {"D:\\", "D:"}, {"TEMP\\", "C:"}};
  for (const auto& [work_dir, work_drive] : cases) {
    machine::Machine machine(setup_.config);
    machine::MachineScope scope(machine);
    driver::Run().WorkDir = work_dir;
    driver::ResolveSearchSpec("*.*");
    EXPECT_EQ(driver::Run().WorkDrive.bytes(), work_drive) << work_dir;
  }
}

TEST_F(Resolution, RootAsCurrentDirectory) {
  // Changed before the machine is built, since the configuration is handed over in its
  // constructor.
  setup_.config.host_cwd = c_.path();
  machine::Machine machine(setup_.config);
  machine::MachineScope scope(machine);
  driver::Run().WorkDir = "\\";
  driver::ResolveSearchSpec("*.ARC");
  EXPECT_EQ(driver::Run().CurrentDir.bytes(), "\\");
  // The root already ends in a backslash, so the prefix must not gain another.
  EXPECT_EQ(driver::Run().PathPrefix.bytes(), "C:\\");
}

}  // namespace
