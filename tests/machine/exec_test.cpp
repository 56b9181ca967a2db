// Loading and running host programs (4B00h) and the exit code (4Dh): a real host program, the
// probe, started by a machine over temporary drives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/programs.h"
#include "tests/support/run_process.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ExactTail;
using testing_support::ReadFile;
using testing_support::ReportLines;

// The machine's own interpreter in these tests: it notes its tail on standard output.
void NoteTail() {
  const auto psp = machine::Dos().Psp();
  const std::string line =
      "own tail=[" + std::string(psp.begin() + 0x81, psp.begin() + 0x81 + psp[0x80]) + "]\n";
  uint16_t written = 0;
  machine::Dos().Write(1, std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()),
                       written);
}

// An own program of these tests: it notes what its environment holds of CMDLINE and KEPT.
void NoteEnvironment() {
  std::string line;
  for (const char* name : {"CMDLINE", "KEPT"}) {
    const auto value = machine::Dos().EnvironmentValue(name);
    line += std::string("own ") + name + "=" + (value ? std::string(*value) : "(none)") + "\n";
  }
  uint16_t written = 0;
  machine::Dos().Write(1, std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()),
                       written);
}

// C: and D: over temporary directories with C:\DL and D:\TEMP; the probe as C:\BIN\PROBE.EXE.
class ExecTest : public ::testing::Test {
 protected:
  ExecTest() {
    fs::create_directories(c_ / "DL");
    fs::create_directories(d_ / "TEMP");
    testing_support::InstallProbe(c_ / "BIN" / "PROBE.EXE");
    setup_.config.drives = {{'C', c_}, {'D', d_}};
    setup_.config.host_cwd = c_;
    setup_.config.own_programs = {{"COMMAND", NoteTail}};
  }
  machine::Machine& Start() {
    machine_.emplace(setup_.config);
    return *machine_;
  }
  std::string Output() const { return setup_.output.Bytes(); }

  testing_support::TestMachineSetup setup_;
  const fs::path c_ = setup_.root.path() / "c";
  const fs::path d_ = setup_.root.path() / "d";
  std::optional<machine::Machine> machine_;
};

TEST_F(ExecTest, ProgramGetsTheTailTheEnvironmentAndTheDirectoriesAndItsExitCodeIsKept) {
  setup_.config.environment = {"PROBE_EXIT=7", "VORT=D:\\TEMP", "lower=x"};
  machine::Machine& dos = Start();
  ASSERT_EQ(dos.ChangeDirectory("D:\\TEMP"), 0);
  ASSERT_EQ(dos.ChangeDirectory("C:\\DL"), 0);

  ASSERT_EQ(dos.Exec("C:\\BIN\\PROBE.EXE", ExactTail("  a\tb  /c ")), 0);
  EXPECT_EQ(dos.ChildExitCode(), 7);
  EXPECT_EQ(Output(),
            "tail=[  a\tb  /c ]\n"
            "stdin=[]\n"
            "cwd=" +
                fs::canonical(c_ / "DL").string() +
                "\n"
                "drive=C\n"
                "C:\\DL\n"
                "D:\\TEMP\n"
                "env=PROBE_EXIT=7\n"
                "env=VORT=D:\\TEMP\n"
                "env=lower=x\n");
}

TEST_F(ExecTest, ProgramWorksInTheCurrentDirectoryOfTheCurrentDrive) {
  machine::Machine& dos = Start();
  ASSERT_EQ(dos.ChangeDirectory("D:\\TEMP"), 0);
  dos.SelectDrive(3);
  ASSERT_EQ(dos.Exec("C:\\BIN\\PROBE.EXE", ExactTail("")), 0);
  EXPECT_EQ(ReportLines(Output(), "cwd=") + ReportLines(Output(), "drive="),
            "cwd=" + fs::canonical(d_ / "TEMP").string() + "\ndrive=D\n");
}

// CMDLINE holds the command line of the program whose environment holds it: the programs it
// starts, its own and the host's, get the rest of its environment without it.
TEST_F(ExecTest, StartedProgramsGetNoCmdline) {
  setup_.config.environment = {"CMDLINE=VORT many words", "KEPT=yes"};
  setup_.config.own_programs.push_back({"NOTEENV", NoteEnvironment});
  testing_support::TempDir scratch;
  const fs::path env_file = scratch.path() / "env.txt";
  std::ofstream(c_ / "BIN" / "ENV.SH") << "#!/bin/sh\nenv > '" + env_file.string() + "'\n";
  fs::permissions(c_ / "BIN" / "ENV.SH", fs::perms::owner_exec, fs::perm_options::add);
  machine::Machine& dos = Start();
  ASSERT_TRUE(dos.EnvironmentValue("CMDLINE"));
  ASSERT_EQ(dos.ExecOwn(*dos.FindOwnProgram("NOTEENV"), ExactTail("")), 0);
  EXPECT_EQ(Output(), "own CMDLINE=(none)\nown KEPT=yes\n");
  ASSERT_EQ(dos.Exec("C:\\BIN\\ENV.SH", ExactTail("")), 0);
  const std::string env = ReadFile(env_file);
  EXPECT_EQ(env.find("CMDLINE"), std::string::npos) << env;
  EXPECT_NE(env.find("KEPT=yes\n"), std::string::npos) << env;
  EXPECT_EQ(dos.EnvironmentValue("CMDLINE"), "VORT many words");  // its own stays
}

TEST_F(ExecTest, TheLongestTailArrivesExactly) {
  const std::string text = " " + std::string(125, 'x') + "!";  // 127 bytes, the most
  ASSERT_EQ(Start().Exec("C:\\BIN\\PROBE.EXE", ExactTail(text)), 0);
  EXPECT_EQ(ReportLines(Output(), "tail="), "tail=[" + text + "]\n");
}

TEST_F(ExecTest, LoadFailuresGiveDosErrors) {
  setup_.root.Write("c/BIN/DATA.TXT", "not a program");
  const fs::path junk = setup_.root.Write("c/BIN/JUNK.EXE", "MZ but nothing a host can run");
  fs::permissions(junk, fs::perms::owner_all);
  struct Case {
    const char* path;
    machine::ErrorCode error;
  };
  for (const Case& c : {Case{"C:\\NOPE.EXE", 2}, Case{"C:\\NODIR\\PROBE.EXE", 3},
                        Case{"Q:\\PROBE.EXE", 3}, Case{"C:\\BIN", 5}, Case{"C:\\BIN\\NUL", 5},
                        Case{"C:\\BIN\\DATA.TXT", 5}, Case{"C:\\BIN\\JUNK.EXE", 11}}) {
    EXPECT_EQ(Start().Exec(c.path, ExactTail("")), c.error) << c.path;
  }
  EXPECT_EQ(Output(), "");
}

TEST_F(ExecTest, CommandComInARootWithoutOneIsTheMachinesInterpreter) {
  machine::Machine& dos = Start();
  ASSERT_EQ(dos.Exec("\\COMMAND.COM", ExactTail(" /C X")), 0);
  ASSERT_EQ(dos.Exec("d:\\command.com", ExactTail(" /C Y")), 0);
  EXPECT_EQ(Output(), "own tail=[ /C X]\nown tail=[ /C Y]\n");
  // Only in a root, and only under its own name.
  EXPECT_EQ(dos.Exec("C:\\DL\\COMMAND.COM", ExactTail("")), 2);
  EXPECT_EQ(dos.Exec("C:\\COMMAND.EXE", ExactTail("")), 2);
  EXPECT_EQ(dos.Exec("C:\\COMMAND", ExactTail("")), 2);
}

// A COMMAND.COM among the user's files (any case) is data: the machine's own interpreter
// runs in its place, and the file is never executed.
TEST_F(ExecTest, ACommandComOfTheDriveIsNeverRun) {
  testing_support::InstallProbe(c_ / "command.com");
  EXPECT_EQ(Start().Exec("\\COMMAND.COM", ExactTail(" /C X")), 0);
  EXPECT_EQ(ReportLines(Output(), "tail=") + ReportLines(Output(), "own"), "own tail=[ /C X]\n");
}

TEST_F(ExecTest, WithoutAnInterpreterOfItsOwnTheMachineFindsNone) {
  setup_.config.own_programs.clear();
  EXPECT_EQ(Start().Exec("\\COMMAND.COM", ExactTail(" /C X")), 2);
}

// A host program's standard handles are those of the program that starts it, redirected
// or not, with the position that they have.
TEST_F(ExecTest, AHostProgramGetsTheStandardHandlesOfItsParent) {
  setup_.root.Write("c/DL/IN.TXT", "skipped, then typed input");
  machine::Machine& dos = Start();
  ASSERT_EQ(dos.ChangeDirectory("\\DL"), 0);
  uint16_t out = 0, in = 0, kept = 0;
  ASSERT_EQ(dos.Create("out.txt", 0, out), 0);
  ASSERT_EQ(dos.Open("C:IN.TXT", machine::open_mode::kRead, in), 0);
  uint32_t position = 0;
  ASSERT_EQ(dos.Seek(in, 0, 14, position), 0);
  ASSERT_EQ(dos.Duplicate(1, kept), 0);
  ASSERT_EQ(dos.ForceDuplicate(out, 1), 0);
  ASSERT_EQ(dos.ForceDuplicate(in, 0), 0);
  ASSERT_EQ(dos.Exec("C:\\BIN\\PROBE.EXE", ExactTail(" one")), 0);
  ASSERT_EQ(dos.ForceDuplicate(kept, 1), 0);
  ASSERT_EQ(dos.Close(2), 0);
  ASSERT_EQ(dos.Exec("C:\\BIN\\PROBE.EXE", ExactTail(" two")), 0);  // its standard error closed
  EXPECT_EQ(ReportLines(Output(), "tail="), "tail=[ two]\n");
  const std::string written = ReadFile(c_ / "DL" / "OUT.TXT");  // new names in upper case
  EXPECT_EQ(ReportLines(written, "tail=") + ReportLines(written, "stdin="),
            "tail=[ one]\nstdin=[typed input]\n");
  EXPECT_FALSE(fs::exists(c_ / "DL" / "out.txt"));
}

// A process that no machine started reads its arguments as typed, even with the state of a
// machine in its environment (a user's script between the machine and the program).
TEST(HostProcess, ArgumentsAreJoinedUnlessTheMachineStartedThisProcess) {
  testing_support::TempDir dir;
  testing_support::ProcessRun run;
  run.program = EXEC_PROBE;
  run.arguments = {"a", "b"};
  run.cwd = dir.path();
  run.environment = {{"VORT_MACHINE_PID", "1"},
                     {"VORT_MACHINE_DRIVE", "C"},
                     {"VORT_MACHINE_C", "rw:SUB:" + dir.path().string()},
                     {"KEPT", "yes"}};
  fs::create_directories(dir.path() / "SUB");
  const testing_support::ProcessResult result = testing_support::RunHostProgram(run);
  EXPECT_EQ(ReportLines(result.out, "tail="), "tail=[ a b]\n");
  EXPECT_EQ(ReportLines(result.out, "C:"), "C:\\SUB\n");
  EXPECT_EQ(ReportLines(result.out, "env=VORT_MACHINE"), "");
  EXPECT_EQ(ReportLines(result.out, "env=KEPT"), "env=KEPT=yes\n");
}

}  // namespace
