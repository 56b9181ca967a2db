// The failure report of a real process on the host's machine, standard output a file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/runtime/report_checks.h"

namespace runtime_test {
namespace {

struct Outcome {
  // The exit status, or -1 when the shell that ran the command did not exit normally.
  int status;
  std::string output;
};

// Runs the program through the shell with neither standard handle on a console, so no key prompt
// can hold up the test. The output is read while the temporary directory still exists, as dir
// lives until the return value is built.
Outcome RunFailingProgram(const std::string& mode) {
  const TempDir dir;
  const std::filesystem::path out = dir.path() / "out";
  const std::string command =
      std::string(FAILING_PROGRAM) + " " + mode + " </dev/null >" + out.string();
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out)};
}

TEST(ProcessReport, SameFailureSameAddressInEveryRun) {
  const Outcome first = RunFailingProgram("illegal");
  const Outcome second = RunFailingProgram("illegal");
  EXPECT_EQ(first.status, 3);
  EXPECT_TRUE(IsReport(first.output, "Illegal function call"));
  // Equal bytes mean equal addresses too, which holds only if the report counts from the load
  // address.
  EXPECT_EQ(second.output, first.output);  // the load address differs from run to run
}

TEST(ProcessReport, EachEndWithItsBytesAndStatus) {
  EXPECT_EQ(RunFailingProgram("end").output, "done\r\n");
  EXPECT_EQ(RunFailingProgram("end").status, 0);
  const Outcome unprintable = RunFailingProgram("unprintable");
  EXPECT_EQ(unprintable.status, 3);
  EXPECT_TRUE(IsReport(unprintable.output, "Unprintable error"));
  const Outcome ctrl_c = RunFailingProgram("break");
  // 130 is 128 plus 2, the number of SIGINT. Shells also give this status for a program that the
  // signal killed, so the ^C in the output is what shows that the program ended itself at its
  // check.
  EXPECT_EQ(ctrl_c.status, 130);
  EXPECT_EQ(ctrl_c.output, "^C\r\n");
}

}  // namespace
}  // namespace runtime_test
