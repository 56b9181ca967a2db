// The machine's system services: version, Break, vectors, end of process, direct console
// output, key wait, the INT 24h path, and Ctrl-C as SIGINT.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "machine/machine.h"
#include "machine/services/break_signal.h"
#include "tests/support/test_machine.h"

namespace {

using machine::CriticalAction;
using machine::CriticalError;

// The machine itself (no knob of TestMachine) over a temporary tree; standard input holds the
// given bytes and standard output is a file.
class FileMachine : public testing_support::TestMachineSetup, public machine::Machine {
 public:
  // TestMachineSetup is the first base, so it is fully built when Config reads it to make the
  // argument for Machine. Swapping the two bases would hand Config an unbuilt setup.
  explicit FileMachine(const std::string& typed = "", machine::DosVersion version = {5, 0})
      : machine::Machine(Config(*this, typed, version)) {}

  std::string Output() const { return output.Bytes(); }

  // What MS-DOS does for a service that meets a critical error.
  machine::ErrorCode MeetCriticalError(const CriticalError& error) {
    // Hands the error straight to CriticalFailure, so the tests reach the INT 24h path without a
    // drive that really fails.
    return CriticalFailure(error);
  }

 private:
  static machine::MachineConfig Config(const TestMachineSetup& setup, const std::string& typed,
                                       machine::DosVersion version) {
    // Runs while the argument for Machine is being made, so the typed bytes are in place before
    // the machine exists. The version goes into a copy, and the setup's own config stays as it
    // was.
    setup.Input(typed);
    machine::MachineConfig config = setup.config;
    config.version = version;
    return config;
  }
};

TEST(MachineSystem, VersionIsTheConfiguredOne) {
  EXPECT_EQ(FileMachine("", {3, 30}).Version().major, 3);
  EXPECT_EQ(FileMachine("", {3, 30}).Version().minor, 30);
  EXPECT_EQ(FileMachine("", {2, 1}).Version().minor, 1);
}

TEST(MachineSystem, BreakAndVectorsKeepWhatIsSet) {
  FileMachine dos;
  for (bool on : {false, true, false}) {
    dos.SetBreak(on);
    EXPECT_EQ(dos.GetBreak(), on);
  }
  const machine::InterruptHandler handler = [](const CriticalError&) {
    return CriticalAction::kFail;
  };
  // A vector that was never set reads as null, and setting null clears it again. Vector 0x23 is
  // read to show that setting 0x24 leaves its neighbour alone.
  EXPECT_EQ(dos.GetVector(0x24), nullptr);
  dos.SetVector(0x24, handler);
  EXPECT_EQ(dos.GetVector(0x24), handler);
  EXPECT_EQ(dos.GetVector(0x23), nullptr);
  dos.SetVector(0x24, nullptr);
  EXPECT_EQ(dos.GetVector(0x24), nullptr);
}

TEST(MachineSystem, EndProcessEndsTheProgramWithItsCode) {
  FileMachine dos;
  // Static, so that the lambda can write it without a capture.
  static bool after_end = false;
  EXPECT_EQ(machine::RunProgram(dos,
                                [] {
                                  // Control does not come back from EndProcess: RunProgram returns
                                  // 7 and the next statement is not reached. A program that simply
                                  // returns ends with code 0.
                                  machine::Dos().EndProcess(7);
                                  after_end = true;
                                }),
            7);
  EXPECT_FALSE(after_end);
  EXPECT_EQ(machine::RunProgram(dos, [] {}), 0);
}

TEST(MachineSystem, DirectConsoleOutputFollowsRedirectedOutput) {
  FileMachine dos;
  // The explicit length 6 keeps the NUL and the c after it; without it the string would end at b.
  for (char ch : std::string("a\r\nb\0c", 6)) dos.DirectConsoleOutput(static_cast<uint8_t>(ch));
  EXPECT_EQ(dos.Output(), std::string("a\r\nb\0c", 6));
}

TEST(MachineSystem, KeyWaitReadsOneKeyFromRedirectedInput) {
  FileMachine dos("xy");
  EXPECT_EQ(dos.FlushAndWaitKey(), 'x');
  EXPECT_EQ(dos.FlushAndWaitKey(), 'y');
  EXPECT_EQ(dos.FlushAndWaitKey(), 0);  // end of the input
}

TEST(CriticalFailure, SystemHandlerFailsTheCall) {
  FileMachine dos;
  // No handler is installed here, so the machine's own answer is to fail the call, and the
  // extended error then holds the same code as the result.
  EXPECT_EQ(dos.MeetCriticalError({.code = machine::critical_code::kDriveNotReady}),
            machine::dos_error::kFailOnInt24);
  EXPECT_EQ(dos.ExtendedError(), machine::dos_error::kFailOnInt24);
}

struct Seen {
  int calls = 0;
  CriticalError error;
  uint16_t extended_error = 0;
  CriticalAction answer = CriticalAction::kFail;
};
// The handler is a plain function with no context argument, so it takes its answer from this
// global and leaves there what it saw.
Seen g_seen;

CriticalAction RecordingHandler(const CriticalError& error) {
  ++g_seen.calls;
  g_seen.error = error;
  // Read while the handler runs, because a failed call replaces the extended error afterwards.
  g_seen.extended_error = machine::Dos().ExtendedError();
  return g_seen.answer;
}

TEST(CriticalFailure, CallsTheInstalledHandlerWithCodeAndDevice) {
  struct Case {
    CriticalError error;
    CriticalAction answer;
    uint16_t extended_error;
    machine::ErrorCode result;
  };
  // The handler sees the critical code plus 0x13 as the extended error, for example 0x09 + 0x13 =
  // 0x1C. Ignore gives 0; fail gives 83, and so does retry, with the handler called just once.
  const Case cases[] = {
      {{.code = 0x00, .block_device = true, .drive = 3}, CriticalAction::kFail, 0x13, 83},
      {{.code = 0x02, .block_device = true, .drive = 2}, CriticalAction::kFail, 0x15, 83},
      {{.code = 0x09, .block_device = false}, CriticalAction::kIgnore, 0x1C, 0},
      {{.code = 0x0C, .block_device = true, .writing = true}, CriticalAction::kRetry, 0x1F, 83},
  };
  for (const Case& c : cases) {
    FileMachine dos;
    // RecordingHandler asks machine::Dos() for the extended error, so this machine must be the
    // current one during the call.
    const machine::MachineScope scope(dos);
    dos.SetVector(machine::vector::kCriticalError, RecordingHandler);
    // Reset for each case, or the call count would add up; the answer is set after it because the
    // reset puts back kFail.
    g_seen = Seen{};
    g_seen.answer = c.answer;
    EXPECT_EQ(dos.MeetCriticalError(c.error), c.result);
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.error.code, c.error.code);
    EXPECT_EQ(g_seen.error.block_device, c.error.block_device);
    EXPECT_EQ(g_seen.error.writing, c.error.writing);
    EXPECT_EQ(g_seen.error.drive, c.error.drive);
    EXPECT_EQ(g_seen.extended_error, c.extended_error);
  }
}

// A type of its own, so that the expected exception can only be the one thrown by the handler.
struct HandlerThrew {};
CriticalAction ThrowingHandler(const CriticalError&) { throw HandlerThrew{}; }

TEST(CriticalFailure, HandlerThatThrowsLeavesTheService) {
  FileMachine dos;
  dos.SetVector(machine::vector::kCriticalError, ThrowingHandler);
  EXPECT_THROW(dos.MeetCriticalError({}), HandlerThrew);
}

TEST(BreakSignal, CtrlCIsRecordedWhileTheScopeLives) {
  FileMachine dos;
  struct sigaction before = {};
  // A null new action only queries, so this notes the handler in force before the scope.
  sigaction(SIGINT, nullptr, &before);
  {
    const machine::BreakSignalScope scope;
    EXPECT_FALSE(dos.TakeBreakKey());
    // raise returns after the handler has run, so the key can be taken at once. With SIGINT at its
    // default action, this would end the test process.
    std::raise(SIGINT);
    EXPECT_TRUE(dos.TakeBreakKey());
    EXPECT_FALSE(dos.TakeBreakKey());  // taken once
  }
  struct sigaction after = {};
  // The scope has ended with its block, so the earlier handler must be back.
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
