// RunCommand: the interpreter tail, the choice of interpreter, the hand-over of the machine
// around the command and the load errors, on a machine that records the load; then real
// commands through the machine's own programs as vort registers them, with the probe as a host
// program on the PATH, and the archivers on real archives.
#include "runtime/run_command.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <string>

#include "machine/services/break_signal.h"
#include "runtime/break_check.h"
#include "runtime/console.h"
#include "runtime/startup.h"
#include "tests/archive/mdcd_builder.h"
#include "tests/support/programs.h"
#include "tests/support/test_machine.h"
#include "tools/own_programs.h"

namespace {

namespace fs = std::filesystem;
using machine::ErrorCode;
using testing_support::ReadFile;
using testing_support::ReportLines;
using testing_support::RunTimeErrorOf;

// Records what it is asked to load and the Break setting and critical-error vector in force
// meanwhile; the load gives `error` and the child `exit_code`.
class RecordingMachine : public machine::Machine {
 public:
  using machine::Machine::Machine;
  ErrorCode Exec(const char* path, std::span<const uint8_t> tail) override {
    ++loads;
    loaded_path = path;
    loaded_tail.assign(tail.begin(), tail.end());
    break_during = GetBreak();
    critical_vector_during = GetVector(machine::vector::kCriticalError);
    return error;
  }
  uint16_t ChildExitCode() override { return exit_code; }

  int loads = 0;
  std::string loaded_path;
  std::vector<uint8_t> loaded_tail;
  bool break_during = false;
  machine::InterruptHandler critical_vector_during = nullptr;
  ErrorCode error = 0;
  uint16_t exit_code = 0;
};

class RunCommandLoad : public ::testing::Test {
 protected:
  RecordingMachine& Start() {
    machine_.emplace(setup_.config);
    scope_.emplace(*machine_);
    return *machine_;
  }
  testing_support::TestMachineSetup setup_;
  std::optional<RecordingMachine> machine_;
  std::optional<machine::MachineScope> scope_;
};

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST_F(RunCommandLoad, TheTailIsSlashCAndTheCommandUnchanged) {
  struct Case {
    std::string command;
    std::vector<uint8_t> tail;
  };
  const std::string longest = "pkunpak " + std::string(116, 'a');  // 124 characters
  std::vector<uint8_t> longest_tail = Bytes("\x7F/C " + longest + "\r");
  const std::vector<Case> cases = {
      {"", {0x00, 0x0D}},
      {"X", Bytes("\x04/C X\r")},
      {" Mixed Case > NUL ", Bytes("\x15/C  Mixed Case > NUL \r")},
      {longest, longest_tail},
  };
  RecordingMachine& dos = Start();
  for (const Case& c : cases) {
    runtime::RunCommand(c.command);
    EXPECT_EQ(dos.loaded_tail, c.tail) << c.command;
  }
  EXPECT_EQ(dos.loads, 4);
}

TEST_F(RunCommandLoad, ACommandOfMoreThan124CharactersRaises5AndNothingRuns) {
  RecordingMachine& dos = Start();
  EXPECT_EQ(RunTimeErrorOf([] { runtime::RunCommand(std::string(125, 'a')); }), 5);
  EXPECT_EQ(dos.loads, 0);
  EXPECT_EQ(RunTimeErrorOf([] { runtime::RunCommand(std::string(124, 'a')); }), 0);
  EXPECT_EQ(dos.loads, 1);
}

TEST_F(RunCommandLoad, TheFirstExactComspecEntryNamesTheInterpreter) {
  struct Case {
    std::vector<std::string> environment;
    const char* path;
  };
  const std::vector<Case> cases = {
      {{}, "\\COMMAND.COM"},
      {{"comspec=C:\\LOWER.COM", "XCOMSPEC=C:\\X.COM", "COMSPEC =C:\\B.COM"}, "\\COMMAND.COM"},
      {{"PATH=/bin", "COMSPEC=d:\\Tools\\4DOS.COM ", "COMSPEC=C:\\SECOND.COM"},
       "d:\\Tools\\4DOS.COM "},
      {{"COMSPEC="}, ""},
  };
  for (const Case& c : cases) {
    setup_.config.environment = c.environment;
    RecordingMachine& dos = Start();
    runtime::RunCommand("X");
    EXPECT_EQ(dos.loaded_path, c.path);
  }
}

TEST_F(RunCommandLoad, LoadErrorsRaise7ForMemoryAnd5Otherwise) {
  struct Case {
    ErrorCode load;
    uint16_t raised;
  };
  for (const Case& c : {Case{0, 0}, Case{8, 7}, Case{2, 5}, Case{3, 5}, Case{5, 5}, Case{11, 5}}) {
    RecordingMachine& dos = Start();
    dos.error = c.load;
    EXPECT_EQ(RunTimeErrorOf([] { runtime::RunCommand("X"); }), c.raised) << c.load;
  }
}

TEST_F(RunCommandLoad, TheCommandRunsWithTheUsersBreakAndVectorsAndTheProgramGetsThemBack) {
  RecordingMachine& dos = Start();
  const machine::InterruptHandler system_handler = dos.GetVector(machine::vector::kCriticalError);
  const bool user_break = dos.GetBreak();
  runtime::StartUp();
  const machine::InterruptHandler own_handler = dos.GetVector(machine::vector::kCriticalError);
  ASSERT_NE(own_handler, system_handler);
  ASSERT_EQ(dos.GetBreak(), false);

  runtime::RunCommand("X");
  EXPECT_EQ(dos.break_during, user_break);
  EXPECT_EQ(dos.critical_vector_during, system_handler);
  EXPECT_EQ(dos.GetBreak(), false);
  EXPECT_EQ(dos.GetVector(machine::vector::kCriticalError), own_handler);
  runtime::RestoreMachineState();
}

TEST_F(RunCommandLoad, TheInterpretersExitCodeIsKept) {
  RecordingMachine& dos = Start();
  dos.exit_code = 0x0102;  // a Break ended it with code 2
  runtime::RunCommand("X");
  EXPECT_EQ(runtime::LastCommandExitCode(), 2);
  dos.exit_code = 0;
  runtime::RunCommand("X");
  EXPECT_EQ(runtime::LastCommandExitCode(), 0);
}

// The machine's own programs, and the probe as PROBE on the host PATH.
class RunCommandReal : public ::testing::Test {
 protected:
  RunCommandReal() {
    fs::create_directories(c_ / "DL");
    fs::create_directories(d_ / "TEMP");
    testing_support::InstallProbe(setup_.root.path() / "path" / "probe");
    setup_.config.drives = {{'C', c_}, {'D', d_}};
    setup_.config.host_cwd = c_ / "DL";
    setup_.config.own_programs = tools::OwnPrograms();
    setup_.config.environment = {"PATH=" + (setup_.root.path() / "path").string(), "PROBE_EXIT=3"};
  }
  machine::Machine& Start() {
    machine_.emplace(setup_.config);
    scope_.emplace(*machine_);
    return *machine_;
  }
  std::string Output() const { return setup_.output.Bytes(); }
  // An executable file with these contents on the PATH.
  void WriteProgram(const std::string& name, const std::string& contents) {
    const fs::path path = setup_.root.path() / "path" / name;
    std::ofstream(path) << contents;
    fs::permissions(path, fs::perms::owner_all);
  }

  testing_support::TestMachineSetup setup_;
  const fs::path c_ = setup_.root.path() / "c";
  const fs::path d_ = setup_.root.path() / "d";
  std::optional<machine::Machine> machine_;
  std::optional<machine::MachineScope> scope_;
};

TEST_F(RunCommandReal, TheProgramSeesItsTailEnvironmentAndDirectoriesAndItsExitCodeComesBack) {
  machine::Machine& dos = Start();
  ASSERT_EQ(dos.ChangeDirectory("D:\\TEMP"), 0);
  runtime::RunCommand("PROBE a  b >C:\\OUT.TXT");
  EXPECT_EQ(runtime::LastCommandExitCode(), 3);
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(ReadFile(c_ / "OUT.TXT"),
            "tail=[ a  b]\n"
            "stdin=[]\n"
            "cwd=" +
                fs::canonical(c_ / "DL").string() +
                "\n"
                "drive=C\n"
                "C:\\DL\n"
                "D:\\TEMP\n"
                "env=PATH=" +
                (setup_.root.path() / "path").string() +
                "\n"
                "env=PROBE_EXIT=3\n");
}

TEST_F(RunCommandReal, ACommandOfExactly124CharactersRunsAndOneOf125DoesNot) {
  Start();
  const std::string redirect = " >C:\\OUT.TXT";
  const std::string word(124 - 6 - redirect.size(), 'x');
  const std::string command = "PROBE " + word + redirect;
  const std::string longer = "PROBE " + word + "y" + redirect;
  ASSERT_EQ(command.size(), 124u);
  EXPECT_EQ(RunTimeErrorOf([&] { runtime::RunCommand(longer); }), 5);
  EXPECT_FALSE(fs::exists(c_ / "OUT.TXT"));
  runtime::RunCommand(command);
  EXPECT_EQ(ReportLines(ReadFile(c_ / "OUT.TXT"), "tail="), "tail=[ " + word + "]\n");
}

TEST_F(RunCommandReal, RedirectionToNulSwallowsTheOutput) {
  Start();
  runtime::RunCommand("PROBE > NUL");
  EXPECT_EQ(Output(), "");
  runtime::RunCommand("PROBE");
  EXPECT_EQ(ReportLines(Output(), "tail="), "tail=[]\n");
}

TEST_F(RunCommandReal, AMissingProgramIsABadCommandAndTheRunGoesOn) {
  Start();
  runtime::RunCommand("NOSUCH C:\\DL\\OLD.ARC");
  EXPECT_EQ(Output(), "Bad command or file name\r\n");
  EXPECT_EQ(runtime::LastCommandExitCode(), 1);
  runtime::RunCommand("PROBE >NUL");
  EXPECT_EQ(runtime::LastCommandExitCode(), 3);
}

// The interpreter runs inside the machine: a host program's parent is the process that ran
// the command, and no other host program stands between.
TEST_F(RunCommandReal, AHostProgramIsAChildOfTheProcessThatRunsTheCommand) {
  WriteProgram("parent", "#!/bin/sh\necho parent=$PPID\n");
  Start();
  runtime::RunCommand("PARENT >C:\\OUT.TXT");
  EXPECT_EQ(runtime::LastCommandExitCode(), 0);
  EXPECT_EQ(ReadFile(c_ / "OUT.TXT"), "parent=" + std::to_string(getpid()) + "\n");
}

// The failed start leaves the interpreter's own output as it was: the message is not
// swallowed by the command's redirection.
TEST_F(RunCommandReal, AProgramThatCannotStartIsABadCommandOnTheInterpretersOutput) {
  WriteProgram("broken", "not a program\n");
  Start();
  runtime::RunCommand("BROKEN >C:\\OUT.TXT");
  EXPECT_EQ(runtime::LastCommandExitCode(), 1);
  EXPECT_EQ(Output(), "Bad command or file name\r\n");
  EXPECT_EQ(ReadFile(c_ / "OUT.TXT"), "");
  runtime::RunCommand("PROBE >NUL");
  EXPECT_EQ(runtime::LastCommandExitCode(), 3);
}

TEST_F(RunCommandReal, TheInterpreterIsFoundOnTheCurrentDriveWhateverItIs) {
  machine::Machine& dos = Start();
  dos.SelectDrive(3);
  runtime::RunCommand("PROBE >NUL");
  EXPECT_EQ(runtime::LastCommandExitCode(), 3);
}

TEST_F(RunCommandReal, AComspecThatNamesNoFileRaises5AtTheFirstCommand) {
  setup_.config.environment.push_back("COMSPEC=C:\\DOS\\COMMAND.COM");
  Start();
  EXPECT_EQ(RunTimeErrorOf([] { runtime::RunCommand("PROBE >C:\\OUT.TXT"); }), 5);
  EXPECT_FALSE(fs::exists(c_ / "OUT.TXT"));
}

// A COMSPEC of the user's is a host program: it gets "/C" and the command as its one argument,
// the drives and directories, and its exit code comes back.
TEST_F(RunCommandReal, AComspecThatNamesAHostProgramRunsTheCommand) {
  testing_support::InstallProbe(d_ / "SHELL.EXE");
  setup_.config.environment.push_back("COMSPEC=D:\\SHELL.EXE");
  machine::Machine& dos = Start();
  ASSERT_EQ(dos.ChangeDirectory("D:\\TEMP"), 0);
  runtime::RunCommand("PKZIP -m C:\\X.ZIP *.* > NUL");
  EXPECT_EQ(runtime::LastCommandExitCode(), 3);
  EXPECT_TRUE(runtime::LastCommandRanHostProgram());  // what it said cannot be seen
  EXPECT_EQ(ReportLines(Output(), "tail=") + ReportLines(Output(), "drive=") +
                ReportLines(Output(), "C:") + ReportLines(Output(), "D:"),
            "tail=[/C PKZIP -m C:\\X.ZIP *.* > NUL]\ndrive=C\nC:\\DL\nD:\\TEMP\n");
}

// Each archiver runs inside the machine through the interpreter, on real archives, with its
// messages on its own standard error, which "> NUL" leaves alone.
TEST_F(RunCommandReal, EveryArchiverRunsInsideTheMachine) {
  const fs::path fixtures = VORT_FIXTURES;
  for (const char* dir : {"W1", "W2", "W3", "W4"}) fs::create_directories(d_ / "TEMP" / dir);
  fs::copy_file(fixtures / "ARC" / "STORE.ARC", c_ / "DL" / "A.ARC");
  fs::copy_file(fixtures / "PAK" / "CRUNCHED.PAK", c_ / "DL" / "B.PAK");
  fs::copy_file(fixtures / "ZOO" / "STORE.ZOO", c_ / "DL" / "C.ZOO");
  fs::copy_file(fixtures / "ARC" / "CPM.ARC", c_ / "DL" / "D.ARC");
  const std::vector<uint8_t> mdcd = mdcd_test::Archive(
      {mdcd_test::FromZoo(mdcd_test::FirstZooMember("ZOO/STORE.ZOO"), "STORED.TXT")});
  setup_.File("c/DL/E.MD", std::string(mdcd.begin(), mdcd.end()));
  machine::Machine& dos = Start();
  struct Case {
    const char* command;
    uint8_t exit_code;
    bool said;  // on standard error
  };
  const Case cases[] = {
      {"PKUNPAK C:\\DL\\A.ARC D:\\TEMP\\W1 > NUL", 0, false},
      {"pak e C:\\DL\\B.PAK D:\\TEMP\\W2 > NUL", 0, false},
      {"PKZIP -m -eb4 -ea4 C:\\DL\\AB.ZIP D:\\TEMP\\W1\\*.* > NUL", 0, false},
      {"MDCD d C:\\DL\\NONE.MD D:\\TEMP\\W4 > NUL", 1, true},
      {"MDCD d C:\\DL\\E.MD D:\\TEMP\\W4 > NUL", 0, false},
      {"PKUNPAK.EXE C:\\DL\\D.ARC D:\\TEMP\\W4 > NUL", 0, false},
      {"PKZIP > NUL", 2, true},
  };
  for (const Case& c : cases) {
    runtime::RunCommand(c.command);
    EXPECT_EQ(runtime::LastCommandExitCode(), c.exit_code) << c.command;
    EXPECT_EQ(runtime::LastCommandWroteErrorOutput(), c.said) << c.command;
    EXPECT_FALSE(runtime::LastCommandRanHostProgram()) << c.command;
  }
  ASSERT_EQ(dos.ChangeDirectory("D:\\TEMP\\W3"), 0);
  dos.SelectDrive(3);
  runtime::RunCommand("ZOO x C:\\DL\\C.ZOO >NUL");
  EXPECT_EQ(runtime::LastCommandExitCode(), 0);

  EXPECT_EQ(Output(), "");
  EXPECT_EQ(setup_.errors.Bytes(),
            "MDCD: C:\\DL\\NONE.MD: file not found\r\n"
            "PKZIP: usage: PKZIP [-m] [-r] [-p] zipfile pattern...\r\n");
  EXPECT_TRUE(fs::is_empty(d_ / "TEMP" / "W1"));  // moved into the ZIP
  EXPECT_TRUE(fs::exists(c_ / "DL" / "AB.ZIP"));
  EXPECT_EQ(fs::file_size(d_ / "TEMP" / "W2" / "LICENSE"), 11357u);
  EXPECT_EQ(fs::file_size(d_ / "TEMP" / "W3" / "LICENSE"), 11357u);  // a short name: upper case
  EXPECT_EQ(fs::file_size(d_ / "TEMP" / "W4" / "STORED.TXT"), 11357u);
  EXPECT_EQ(fs::file_size(d_ / "TEMP" / "W4" / "DDTZ.COM"), 9984u);
}

void TypeCtrlCAndCheck() {
  std::raise(SIGINT);
  machine::Dos().CheckBreak();
  machine::Dos().EndProcess(0);
}

void RunTheCommandThatGetsCtrlC() {
  runtime::RunCommand("CTRLC > NUL");
  runtime::PrintLine(std::to_string(runtime::LastCommandExitCode()));
  runtime::CheckBreak();
  runtime::PrintLine("not reached");
}

// Ctrl-C during a program of the machine's own ends the program at its next check, as SIGINT
// ends a host program, and the run that started it stops at its own next check.
TEST_F(RunCommandReal, CtrlCDuringAProgramEndsItAndTheRunStopsAtItsNextCheck) {
  const machine::BreakSignalScope break_signal;
  setup_.config.own_programs.push_back({"CTRLC", TypeCtrlCAndCheck});
  machine::Machine& dos = Start();
  EXPECT_EQ(machine::RunProgram(dos, [] { runtime::RunMainProgram(RunTheCommandThatGetsCtrlC); }),
            machine::kBreakExitStatus);
  EXPECT_EQ(Output(), "130\r\n^C\r\n");
  EXPECT_FALSE(dos.BreakPending());
}

}  // namespace
