// The command interpreter as the machine runs it: the real executable, started through the
// machine with its tail, running the probe program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

#include "tests/support/programs.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ExactTail;
using testing_support::ReadFile;
using testing_support::ReportLines;

const fs::path kInterpreter = fs::path(VORT_BIN_DIR) / "command";

// C: with C:\DL current; the probe as the tool "probe" and as "pkzip" on the PATH.
class Interpreter : public ::testing::Test {
 protected:
  Interpreter() {
    fs::create_directories(c_ / "DL");
    testing_support::InstallProbe(setup_.root.path() / "tools" / "probe");
    testing_support::InstallProbe(setup_.root.path() / "path" / "pkzip");
    setup_.config.drives = {{'C', c_}};
    setup_.config.host_cwd = c_ / "DL";
    setup_.config.tools_dir = setup_.root.path() / "tools";
    setup_.config.environment = {"PATH=" + (setup_.root.path() / "path").string()};
  }
  ~Interpreter() override {
    if (input_fd_ >= 0) close(input_fd_);
  }
  // Runs the interpreter with the tail; gives its exit code.
  int Run(std::string_view tail) {
    machine_.emplace(setup_.config);
    EXPECT_EQ(machine_->ExecHost(kInterpreter, ExactTail(tail)), 0);
    return machine_->ChildExitCode();
  }
  void Input(std::string_view text) {
    const fs::path file = setup_.root.Write("input", text);
    input_fd_ = open(file.c_str(), O_RDONLY);
    setup_.config.std_fds[0] = input_fd_;
  }
  std::string Output() const { return setup_.output.Bytes(); }

  testing_support::TestMachineSetup setup_;
  const fs::path c_ = setup_.root.path() / "c";
  int input_fd_ = -1;
  std::optional<machine::Machine> machine_;
};

TEST_F(Interpreter, RunsAToolWithTheRestOfTheLineAsItsTailAndGivesItsExitCode) {
  setup_.config.environment.push_back("PROBE_EXIT=5");
  EXPECT_EQ(Run("/C PROBE  x  y >C:\\OUT.TXT"), 5);
  EXPECT_EQ(Output(), "");
  const std::string report = ReadFile(c_ / "OUT.TXT");
  EXPECT_EQ(ReportLines(report, "tail=") + ReportLines(report, "C:") + ReportLines(report, "cwd="),
            "tail=[  x  y]\nC:\\DL\ncwd=" + fs::canonical(c_ / "DL").string() + "\n");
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

TEST_F(Interpreter, ARedirectionThatCannotBeOpenedRunsNothing) {
  EXPECT_EQ(Run("/C PROBE < C:\\MISSING.TXT"), 1);
  EXPECT_EQ(Output(), "File not found\r\n");
}

TEST_F(Interpreter, WithoutSlashCItReadsCommandLinesUntilExit) {
  // The probe reads its standard input, which is the interpreter's unless redirected.
  Input(
      "probe one <NUL\r\nprobe two <NUL >>C:\\LOG.TXT\nprobe three >>C:\\LOG.TXT <NUL\n"
      " exit \nprobe four\n");
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(ReportLines(Output(), "tail="), "tail=[ one]\n");
  EXPECT_EQ(ReportLines(ReadFile(c_ / "LOG.TXT"), "tail="), "tail=[ two]\ntail=[ three]\n");
}

TEST_F(Interpreter, WithoutSlashCItEndsAtTheEndOfTheInput) {
  Input("probe last");
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(ReportLines(Output(), "tail="), "tail=[ last]\n");
}

}  // namespace
