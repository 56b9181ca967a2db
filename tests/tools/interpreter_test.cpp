// The command interpreter as the machine runs it: its own program, loaded as \COMMAND.COM,
// running the probe as one of the machine's own programs (PROBE) and as a host program on the
// PATH (HOSTPROBE).
#include "tools/interpreter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include "machine/services/break_signal.h"
#include "tests/support/probe.h"
#include "tests/support/programs.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ExactTail;
using testing_support::ReadFile;
using testing_support::ReportLines;

void BreakThenCheck() {
  std::raise(SIGINT);
  machine::Dos().CheckBreak();
}

// A program that gets a Ctrl-C after its last safe point and does its job to the end.
void BreakThenFinish() { std::raise(SIGINT); }

// C: with C:\DL current; the probe among the machine's programs and as "hostprobe" and "pkzip"
// on the PATH, where a "probe" stands that the machine's own one hides.
class Interpreter : public ::testing::Test {
 protected:
  Interpreter() {
    fs::create_directories(c_ / "DL");
    for (const char* name : {"hostprobe", "pkzip", "probe"})
      testing_support::InstallProbe(setup_.root.path() / "path" / name);
    setup_.config.drives = {{'C', c_}};
    setup_.config.host_cwd = c_ / "DL";
    setup_.config.own_programs = {{"COMMAND", tools::CommandInterpreter},
                                  testing_support::kProbe,
                                  {"BREAK", BreakThenCheck},
                                  {"FINISH", BreakThenFinish}};
    setup_.config.environment = {"PATH=" + (setup_.root.path() / "path").string()};
  }
  // Runs the interpreter with the tail; gives what 4Dh gives for it.
  int Run(std::string_view tail) {
    machine_.emplace(setup_.config);
    scope_.emplace(*machine_);
    EXPECT_EQ(machine_->Exec("\\COMMAND.COM", ExactTail(tail)), 0);
    return machine_->ChildExitCode();
  }
  std::string Output() const { return setup_.output.Bytes(); }

  testing_support::TestMachineSetup setup_;
  const fs::path c_ = setup_.root.path() / "c";
  std::optional<machine::Machine> machine_;
  std::optional<machine::MachineScope> scope_;
};

TEST_F(Interpreter, RunsAProgramWithTheRestOfTheLineAsItsTailAndGivesItsExitCode) {
  setup_.config.environment.push_back("PROBE_EXIT=5");
  for (const char* program : {"PROBE", "HOSTPROBE"}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(Run("/C " + std::string(program) + "  x  y >C:\\OUT.TXT"), 5);
    EXPECT_EQ(Output(), "");
    const std::string report = ReadFile(c_ / "OUT.TXT");
    EXPECT_EQ(ReportLines(report, "tail=") + ReportLines(report, "C:"), "tail=[  x  y]\nC:\\DL\n");
  }
}

// The host program works in the host directory of the current DOS directory; the machine's
// own one runs in this process (and reports no host directory).
TEST_F(Interpreter, TheMachinesOwnProgramComesBeforeOneOnThePath) {
  EXPECT_EQ(Run("/C probe.exe >C:\\OWN.TXT"), 0);
  EXPECT_EQ(Run("/C HostProbe >C:\\HOST.TXT"), 0);
  EXPECT_EQ(ReportLines(ReadFile(c_ / "OWN.TXT"), "cwd="), "");
  EXPECT_EQ(ReportLines(ReadFile(c_ / "HOST.TXT"), "cwd="),
            "cwd=" + fs::canonical(c_ / "DL").string() + "\n");
}

TEST_F(Interpreter, ProgramsOnThePathAreFoundButNeverOneInTheCurrentDirectory) {
  for (const char* name : {"pkzip", "planted"}) {
    const fs::path decoy = setup_.root.Write("c/DL/" + std::string(name), "#!/bin/sh\nexit 99\n");
    fs::permissions(decoy, fs::perms::owner_all);
  }
  setup_.config.environment = {"PATH=.::" + (setup_.root.path() / "path").string()};
  EXPECT_EQ(Run("/c PKZIP -m a"), 0);
  EXPECT_EQ(ReportLines(Output(), "tail="), "tail=[ -m a]\n");
  EXPECT_EQ(Run("/C PLANTED"), 1);
  EXPECT_EQ(ReportLines(Output(), "Bad"), "Bad command or file name\r\n");
}

TEST_F(Interpreter, AProgramThatIsNotFoundIsABadCommand) {
  EXPECT_EQ(Run("/C NOSUCH a b > NUL"), 1);
  EXPECT_EQ(Output(), "Bad command or file name\r\n");
}

// > makes the file afresh, >> adds at its end, < feeds standard input, NUL takes everything;
// after each command the interpreter's own handles are its own again, for its own messages
// and for the next program.
TEST_F(Interpreter, RedirectionsGoToTheProgramAndComeBackForOwnAndHostPrograms) {
  setup_.root.Write("c/IN.TXT", "typed");
  for (const std::string program : {"PROBE", "HOSTPROBE"}) {
    SCOPED_TRACE(program);
    setup_.output.Fill("");
    std::string script;
    for (const std::string& line : {
             program + " zero >C:\\OUT.TXT <NUL\r\n",
             program + " one >C:\\OUT.TXT <NUL\r\n",
             program + " two >> C:\\OUT.TXT < C:\\IN.TXT\n",
             program + " three >NUL <NUL\n",
             std::string("NOSUCH >C:\\OUT.TXT\n"),
             program + " four <NUL\n",
         })
      script += line;
    setup_.Input(script);
    EXPECT_EQ(Run(""), 0);
    const std::string written = ReadFile(c_ / "OUT.TXT");
    EXPECT_EQ(ReportLines(written, "tail=") + ReportLines(written, "stdin="),
              "tail=[ one]\ntail=[ two]\nstdin=[]\nstdin=[typed]\n");
    EXPECT_EQ(ReportLines(Output(), "tail=") + ReportLines(Output(), "Bad"),
              "tail=[ four]\nBad command or file name\r\n");
  }
}

TEST_F(Interpreter, ARedirectionThatCannotBeOpenedRunsNothing) {
  const fs::path locked = setup_.root.Write("c/LOCKED.TXT", "kept");
  fs::permissions(locked, fs::perms::owner_read);
  struct Case {
    const char* redirection;
    const char* message;
  };
  for (const Case& c :
       {Case{"< C:\\MISSING.TXT", "File not found"},
        Case{"> C:\\NODIR\\X.TXT", "File creation error"},
        Case{"> C:\\LOCKED.TXT", "File creation error"},
        Case{">> C:\\LOCKED.TXT", "File creation error"}, Case{"> C:\\DL", "File creation error"},
        Case{">C:\\OUT.TXT <C:\\MISSING.TXT", "File not found"}}) {
    for (const std::string program : {"PROBE", "HOSTPROBE"}) {
      SCOPED_TRACE(program + " " + c.redirection);
      EXPECT_EQ(Run("/C " + program + " " + c.redirection), 1);
      EXPECT_EQ(Output(), std::string(c.message) + "\r\n");
      setup_.output.Fill("");
    }
  }
  EXPECT_EQ(ReadFile(locked), "kept");
  EXPECT_EQ(ReadFile(c_ / "OUT.TXT"), "");
}

TEST_F(Interpreter, WithoutSlashCItReadsCommandLinesUntilExit) {
  // The probe reads its standard input, which is the interpreter's unless redirected.
  setup_.Input(
      "probe one <NUL\r\nprobe two <NUL >>C:\\LOG.TXT\nprobe three >>C:\\LOG.TXT <NUL\n"
      " exit \nprobe four\n");
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(ReportLines(Output(), "tail="), "tail=[ one]\n");
  EXPECT_EQ(ReportLines(ReadFile(c_ / "LOG.TXT"), "tail="), "tail=[ two]\ntail=[ three]\n");
}

TEST_F(Interpreter, WithoutSlashCItEndsAtTheEndOfTheInput) {
  setup_.Input("probe last");
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(ReportLines(Output(), "tail="), "tail=[ last]\n");
}

// A Ctrl-C that ends the program ends the interpreter too, as SIGINT ends every process of a
// terminal's foreground group; without one the interpreter reads on.
TEST_F(Interpreter, CtrlCThatEndsTheProgramEndsTheInterpreter) {
  const machine::BreakSignalScope break_signal;
  setup_.Input("BREAK\nPROBE after\n");
  EXPECT_EQ(Run(""), 0x0100 | machine::kBreakExitStatus);
  EXPECT_EQ(Output(), "");
  EXPECT_TRUE(machine_->TakeBreakKey());
  setup_.Input("PROBE after\n");
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(ReportLines(Output(), "tail="), "tail=[ after]\n");
}

// A program that did its job gives its exit code, and the Ctrl-C typed meanwhile stays for
// the caller's next safe point; reading command lines, the interpreter ends there.
TEST_F(Interpreter, CtrlCDuringAProgramThatFinishesWaitsForTheNextSafePoint) {
  const machine::BreakSignalScope break_signal;
  EXPECT_EQ(Run("/C FINISH"), 0);
  EXPECT_TRUE(machine_->TakeBreakKey());
  setup_.Input("FINISH\nPROBE after\n");
  EXPECT_EQ(Run(""), 0x0100 | machine::kBreakExitStatus);
  EXPECT_EQ(Output(), "");
  EXPECT_TRUE(machine_->TakeBreakKey());
}

}  // namespace
