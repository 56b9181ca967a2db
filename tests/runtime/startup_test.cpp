// Start-up: the version refusals, the memory step, the handlers and the Break setting, their
// restoration at the end, and the hand-over around a command.
#include <gtest/gtest.h>

#include <vector>

#include "machine/machine.h"
#include "runtime/console.h"
#include "runtime/critical_error_handler.h"
#include "runtime/startup.h"
#include "tests/runtime/report_checks.h"

namespace runtime_test {
namespace {

using machine::CriticalAction;
using machine::CriticalError;
using machine::InterruptHandler;

// Serves as a marker: the tests compare handler pointers, and this one stands for whatever the
// user had installed.
CriticalAction UsersHandler(const CriticalError&) { return CriticalAction::kFail; }

// The vectors that the program replaces.
std::vector<uint8_t> ReplacedVectors() {
  // The order matters: tests read index 2 as vector 24h. With 34h to 3Dh added, the list has 13
  // entries.
  std::vector<uint8_t> vectors{0x00, 0x04, 0x24};
  for (uint8_t v = 0x34; v <= 0x3D; ++v) vectors.push_back(v);
  return vectors;
}

// The user's machine before the program: a handler of its own on 24h and 00h, none on the
// other vectors, and the Break setting given.
void PrepareUsersMachine(machine::Machine& dos, bool user_break) {
  dos.SetVector(0x24, UsersHandler);
  dos.SetVector(0x00, UsersHandler);
  dos.SetBreak(user_break);
}

// Gives the handlers in the order of ReplacedVectors, so two results compare entry by entry and an
// index means the same vector in both.
std::vector<InterruptHandler> VectorsOf(machine::Machine& dos) {
  std::vector<InterruptHandler> handlers;
  for (uint8_t v : ReplacedVectors()) handlers.push_back(dos.GetVector(v));
  return handlers;
}

// Lives across test cases, so a test that reads it has to clear it before its run.
bool g_program_ran = false;
void NoteRun() {
  g_program_ran = true;
  runtime::PrintLine("ran");
}

struct VersionCase {
  const char* name;
  // Major and minor number. The minor part counts in hundredths: {2, 1} is 2.01 and is refused,
  // {2, 10} is 2.10 and is the first that runs.
  machine::DosVersion version;
  const char* output;
  bool runs;
};

const VersionCase kVersionCases[] = {
    {"dos_1_25", {1, 25}, "", false},
    {"dos_2_00", {2, 0}, "\r\nRequires DOS 2.10 or later\r\n", false},
    {"dos_2_01", {2, 1}, "\r\nRequires DOS 2.10 or later\r\n", false},
    {"dos_2_10", {2, 10}, "ran\r\n", true},
    {"dos_3_30", {3, 30}, "ran\r\n", true},
    {"dos_5_00", {5, 0}, "ran\r\n", true},
};

class VersionCheck : public testing::TestWithParam<VersionCase> {};

// A report ends with status 3; before 2.0 the end is silent, with status 0.
int StatusAfter(const std::string& output) { return output.starts_with("\r\n") ? 3 : 0; }

// A refused program must leave no trace: vectors and Break setting are compared with the user's
// own after the run, whether the program ran or not.
TEST_P(VersionCheck, RefusesOldVersionsWithAReport) {
  TestMachine machine(TestSettings().Version(GetParam().version));
  PrepareUsersMachine(machine, true);
  const std::vector<InterruptHandler> before = VectorsOf(machine);
  g_program_ran = false;
  EXPECT_EQ(machine.Run(NoteRun), StatusAfter(GetParam().output));
  EXPECT_EQ(machine.Output(), GetParam().output);
  EXPECT_EQ(g_program_ran, GetParam().runs);
  EXPECT_EQ(VectorsOf(machine), before);
  EXPECT_TRUE(machine.GetBreak());
}

INSTANTIATE_TEST_SUITE_P(Cases, VersionCheck, testing::ValuesIn(kVersionCases),
                         CaseName<VersionCase>);

struct MemoryCase {
  const char* name;
  uint16_t free_paragraphs;
  // The sizes that start-up is expected to ask for, in order, in paragraphs of 16 bytes.
  std::vector<uint16_t> requests;
  const char* output;
};

// 1000h paragraphs are 64K. With 0800h free, the first request for 1000h cannot be met, so a
// second asks for the 0800h there are, and the program runs in 32K. With 0200h the second request
// is made as well, but 8K is too little and the run ends with the message.
const MemoryCase kMemoryCases[] = {
    {"plenty", 0xFFFF, {0x1000}, "ran\r\n"},
    {"exactly_64k", 0x1000, {0x1000}, "ran\r\n"},
    {"less_than_64k", 0x0800, {0x1000, 0x0800}, "ran\r\n"},
    {"no_room_for_texts", 0x0200, {0x1000, 0x0200}, "\r\nOut of memory\r\n"},
    {"nothing", 0x0000, {0x1000, 0x0000}, "\r\nOut of memory\r\n"},
};

class MemoryStep : public testing::TestWithParam<MemoryCase> {};

// Compares the whole list of requests, so a needless second request after a successful first one
// would fail the test too.
TEST_P(MemoryStep, KeepsTheDataGroupOrWhatThereIs) {
  TestMachine machine(TestSettings().FreeParagraphs(GetParam().free_paragraphs));
  PrepareUsersMachine(machine, false);
  const std::vector<InterruptHandler> before = VectorsOf(machine);
  EXPECT_EQ(machine.Run(NoteRun), StatusAfter(GetParam().output));
  EXPECT_EQ(machine.resize_requests, GetParam().requests);
  EXPECT_EQ(machine.Output(), GetParam().output);
  EXPECT_EQ(VectorsOf(machine), before);  // put back after "Out of memory" too
  EXPECT_FALSE(machine.GetBreak());
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoryStep, testing::ValuesIn(kMemoryCases), CaseName<MemoryCase>);

TEST(StartupFailure, ShowsNoAddressAndNoPromptOnTheConsole) {
  // Both handles are the console here, the one combination in which a failure of the running
  // program does prompt. Each setting breaks one condition: a version below 2.10, or 100h
  // paragraphs, which is 4K.
  for (const TestSettings& settings : {TestSettings().Version({2, 0}).Console(true, true),
                                       TestSettings().Console(true, true).FreeParagraphs(0x100)}) {
    TestMachine machine(settings);
    EXPECT_EQ(machine.Run(NoteRun), 3);
    const std::vector<std::string> rows = machine.ScreenRows();
    // Two rows are the empty one from the leading CR LF and the message; a prompt would add more.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[1] == "Requires DOS 2.10 or later" || rows[1] == "Out of memory") << rows[1];
    EXPECT_EQ(machine.key_waits, 0);
  }
}

// What the program saw of the machine while it ran.
struct Seen {
  std::vector<InterruptHandler> vectors;
  // Starts as true because a running program should see false: a program that never looked at the
  // machine would then fail the check instead of passing it by default.
  bool break_on = true;
};

// Asks machine::Dos() for the current machine, so it belongs inside a program that a machine is
// running.
Seen SeeMachine() { return {VectorsOf(machine::Dos()), machine::Dos().GetBreak()}; }

// Run takes a function without arguments or result, so what the program saw comes out through this
// variable.
Seen g_while_running;
void LookAtMachine() { g_while_running = SeeMachine(); }

TEST(Startup, InstallsOwnHandlersAndTurnsBreakOffUntilTheEnd) {
  for (bool user_break : {true, false}) {
    TestMachine machine;
    PrepareUsersMachine(machine, user_break);
    const std::vector<InterruptHandler> before = VectorsOf(machine);
    EXPECT_EQ(machine.Run(LookAtMachine), 0);

    EXPECT_FALSE(g_while_running.break_on);
    const std::vector<uint8_t> numbers = ReplacedVectors();
    // Vectors 24h and 00h held the user's handler and the others had none. Being neither null nor
    // UsersHandler therefore shows that start-up replaced each one.
    for (size_t i = 0; i < numbers.size(); ++i) {
      EXPECT_NE(g_while_running.vectors[i], nullptr) << int(numbers[i]);
      EXPECT_NE(g_while_running.vectors[i], UsersHandler) << int(numbers[i]);
    }
    EXPECT_EQ(g_while_running.vectors[2], runtime::CriticalErrorHandler);

    EXPECT_EQ(VectorsOf(machine), before);
    // Running both settings shows that the user's own value comes back; with one alone, a fixed
    // value at the end could pass.
    EXPECT_EQ(machine.GetBreak(), user_break);
  }
}

Seen g_during_command;
Seen g_after_command;
// Stands in for a command between the two hand-over calls. It looks at the machine after each
// call, and in between it changes things as a real command might.
void RunPretendCommand() {
  runtime::HandMachineBack();
  g_during_command = SeeMachine();
  // Flipping the value makes the command's setting differ from the user's, so the test can tell
  // which of the two is in force at the end.
  machine::Dos().SetBreak(!g_during_command.break_on);  // the command changes the setting
  machine::Dos().SetVector(0x24, nullptr);              // and a vector
  runtime::TakeMachineBack();
  g_after_command = SeeMachine();
}

TEST(Startup, HandsTheMachineBackAroundACommand) {
  for (bool user_break : {true, false}) {
    TestMachine machine;
    PrepareUsersMachine(machine, user_break);
    const std::vector<InterruptHandler> before = VectorsOf(machine);
    EXPECT_EQ(machine.Run(RunPretendCommand), 0);

    EXPECT_EQ(g_during_command.vectors, before);
    EXPECT_EQ(g_during_command.break_on, user_break);
    EXPECT_FALSE(g_after_command.break_on);
    // The pretend command had cleared 24h, so this handler can be there only because
    // TakeMachineBack installed it again.
    EXPECT_EQ(g_after_command.vectors[2], runtime::CriticalErrorHandler);
    for (InterruptHandler handler : g_after_command.vectors) EXPECT_NE(handler, UsersHandler);

    // The end puts back the vectors of the start and the setting that the command left.
    EXPECT_EQ(VectorsOf(machine), before);
    // With user_break true, the command sees Break on and turns it off; the program runs on with
    // it off, and off is also what remains. The cleared vector 24h, in contrast, does not last:
    // UsersHandler is back after the end.
    EXPECT_EQ(machine.GetBreak(), !user_break);
  }
}

}  // namespace
}  // namespace runtime_test
