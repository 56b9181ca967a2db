// The machine's state in environment entries: what a parent writes, its child reads back.
#include "machine/host/machine_state.h"

#include <gtest/gtest.h>

namespace {

using machine::DriveState;
using machine::MachineState;

TEST(MachineState, EntriesReadBackAsTheState) {
  MachineState state;
  // The host directory holds both ':' and '=' to prove that reading back stops splitting in time:
  // of rw:DL\SUB:/home/me/a:b=c, the first two colons end the mode and the current directory, and
  // the rest is the host directory.
  state.drives = {DriveState{{'C', "/home/me/a:b=c", false}, "DL\\SUB"},
                  DriveState{{'E', "/mnt/cd", true}, ""}};
  state.current_drive = 'E';
  const std::vector<std::string> entries = machine::StateEntries(state);
  // The current drive comes first, then the drives in their order. E: stands at its root, so its
  // empty current directory leaves two colons side by side.
  EXPECT_EQ(entries, (std::vector<std::string>{"VORT_MACHINE_DRIVE=E",
                                               "VORT_MACHINE_C=rw:DL\\SUB:/home/me/a:b=c",
                                               "VORT_MACHINE_E=ro::/mnt/cd"}));
  std::vector<std::string> environment = {"PATH=/bin"};
  environment.insert(environment.end(), entries.begin(), entries.end());
  const auto read = machine::StateOfEnvironment(environment);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->current_drive, 'E');
  ASSERT_EQ(read->drives.size(), 2u);
  EXPECT_EQ(read->drives[0].mapping.letter, 'C');
  EXPECT_EQ(read->drives[0].mapping.host_dir, "/home/me/a:b=c");
  EXPECT_FALSE(read->drives[0].mapping.read_only);
  EXPECT_EQ(read->drives[0].current_dir, "DL\\SUB");
  EXPECT_TRUE(read->drives[1].mapping.read_only);
  EXPECT_EQ(read->drives[1].current_dir, "");
}

TEST(MachineState, NoStateWithoutACurrentDriveThatIsADrive) {
  EXPECT_FALSE(machine::StateOfEnvironment({"PATH=/bin"}));
  EXPECT_FALSE(machine::StateOfEnvironment({"VORT_MACHINE_C=rw::/x"}));
  // D is current but only C is mapped, so there is no state.
  EXPECT_FALSE(machine::StateOfEnvironment({"VORT_MACHINE_DRIVE=D", "VORT_MACHINE_C=rw::/x"}));
  // Malformed drive entries are no drives.
  EXPECT_FALSE(machine::StateOfEnvironment({"VORT_MACHINE_DRIVE=C", "VORT_MACHINE_C=xx::/x"}));
  // With one colon the entry lacks a field and maps nothing, which leaves the current drive C
  // without a mapping. The next line differs by just that colon.
  EXPECT_FALSE(machine::StateOfEnvironment({"VORT_MACHINE_DRIVE=C", "VORT_MACHINE_C=rw:/x"}));
  EXPECT_TRUE(machine::StateOfEnvironment({"VORT_MACHINE_DRIVE=C", "VORT_MACHINE_C=rw::/x"}));
}

TEST(MachineState, OnlyTheNamedProcessWasStartedByTheMachine) {
  const std::vector<std::string> environment = {"A=1", "VORT_MACHINE_PID=4242"};
  EXPECT_TRUE(machine::StartedByMachine(environment, 4242));
  // The whole number must match: 424 is a mere prefix of 4242, and 4242x has a character too many.
  EXPECT_FALSE(machine::StartedByMachine(environment, 424));
  EXPECT_FALSE(machine::StartedByMachine({"VORT_MACHINE_PID=4242x"}, 4242));
  EXPECT_FALSE(machine::StartedByMachine({"A=4242"}, 4242));
}

TEST(MachineState, StateEntriesAreTheMachinesOwn) {
  EXPECT_TRUE(machine::IsStateEntry("VORT_MACHINE_PID=1"));
  EXPECT_TRUE(machine::IsStateEntry("VORT_MACHINE_C=rw::/"));
  // Sharing the start VORT is not enough to be a state entry.
  EXPECT_FALSE(machine::IsStateEntry("VORT=D:\\TEMP"));
  EXPECT_FALSE(machine::IsStateEntry("COMSPEC=C:\\COMMAND.COM"));
}

}  // namespace
