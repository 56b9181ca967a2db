// Ctrl-C noticed at a safe point ends the run: "^C", the exit steps, status 130.
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "runtime/break_check.h"
#include "runtime/console.h"
#include "tests/runtime/report_checks.h"

namespace runtime_test {
namespace {

// The cast is to a reference, so it throws std::bad_cast if the machine in scope is of another
// type.
TestMachine& Machine() { return dynamic_cast<TestMachine&>(machine::Dos()); }

void CheckAndGoOn() {
  runtime::CheckBreak();
  runtime::PrintLine("after");
}

void TypeBreakThenCheck() {
  runtime::PrintLine("before");
  // The key is typed while the program runs, because one typed before startup is dropped.
  Machine().break_typed = true;
  CheckAndGoOn();
}

bool g_requested_twice = false;
void AskTwiceThenCheck() {
  Machine().break_typed = true;
  // Both calls must answer true: asking does not use up the request, which is left for CheckBreak.
  // The global carries the result out, as the run ends inside the check.
  g_requested_twice = runtime::BreakRequested() && runtime::BreakRequested();
  CheckAndGoOn();
}

TEST(CheckBreak, ReturnsWithoutCtrlC) {
  TestMachine machine;
  EXPECT_EQ(machine.Run(CheckAndGoOn), 0);
  EXPECT_EQ(machine.Output(), "after\r\n");
}

TEST(CheckBreak, EndsTheRunAfterCtrlC) {
  // The exit is the same with the user's break flag on or off, and the flag must read afterwards
  // as it was set.
  for (bool user_break : {true, false}) {
    TestMachine machine;
    machine.SetBreak(user_break);
    EXPECT_EQ(machine.Run(TypeBreakThenCheck), 130);
    EXPECT_EQ(machine.Output(), "before\r\n^C\r\n");
    EXPECT_EQ(machine.GetBreak(), user_break);
    EXPECT_EQ(machine.GetVector(machine::vector::kCriticalError), nullptr);
  }
}

TEST(CheckBreak, RequestStaysUntilTheCheck) {
  TestMachine machine;
  EXPECT_EQ(machine.Run(AskTwiceThenCheck), 130);
  EXPECT_TRUE(g_requested_twice);
  EXPECT_EQ(machine.Output(), "^C\r\n");
}

TEST(CheckBreak, CtrlCBeforeStartupIsForgotten) {
  TestMachine machine;
  machine.break_typed = true;
  EXPECT_EQ(machine.Run(CheckAndGoOn), 0);
  EXPECT_EQ(machine.Output(), "after\r\n");
}

}  // namespace
}  // namespace runtime_test
