// The machine's own programs, run inside the machine (4B00h): each gets its own program state
// on top of its parent's, and its end closes what it left open and brings the parent's back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/services/break_signal.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using machine::OwnProgram;
using testing_support::ExactTail;
using testing_support::ReadFile;
namespace dos_error = machine::dos_error;

machine::Machine& Dos() { return machine::Dos(); }

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string TailOf(std::span<const uint8_t, 256> psp) {
  return std::string(psp.begin() + 0x81, psp.begin() + 0x81 + psp[0x80]);
}

std::string CurrentDirectory() {
  std::array<uint8_t, 64> dir{};
  Dos().GetCurrentDirectory(0, dir);
  return std::string(1, static_cast<char>('A' + Dos().CurrentDrive())) + ":\\" +
         reinterpret_cast<const char*>(dir.data());
}

// What the programs of these tests saw, for the test to check.
std::vector<std::string> g_seen;

// C: over the tree's root, with C:\SUB; the machine installed.
class OwnPrograms : public ::testing::Test {
 protected:
  OwnPrograms() {
    g_seen.clear();
    setup_.Dir("SUB");
    setup_.config.environment = {"X=parent's", "PATH=/bin"};
  }
  machine::Machine& Start(std::vector<OwnProgram> programs) {
    setup_.config.own_programs = std::move(programs);
    machine_.emplace(setup_.config);
    scope_.emplace(*machine_);
    return *machine_;
  }
  // Runs the machine's own program of that name.
  machine::ErrorCode Run(std::string_view name, std::string_view tail = "") {
    const OwnProgram* program = Dos().FindOwnProgram(name);
    EXPECT_NE(program, nullptr) << name;
    return program == nullptr ? dos_error::kFileNotFound : Dos().ExecOwn(*program, ExactTail(tail));
  }

  testing_support::TestMachineSetup setup_;
  std::optional<machine::Machine> machine_;
  std::optional<machine::MachineScope> scope_;
};

void ReportAndMove() {
  g_seen.push_back("tail=" + TailOf(Dos().Psp()));
  g_seen.push_back("X=" + std::string(Dos().EnvironmentValue("X").value_or("none")));
  const bool dta_at_psp = Dos().GetDta() == Dos().Psp().data() + 0x80;
  g_seen.push_back(dta_at_psp ? "DTA at the PSP" : "DTA elsewhere");
  g_seen.push_back("dir=" + CurrentDirectory());
  Dos().ChangeDirectory("\\SUB");
  Dos().EndProcess(7);
}

TEST_F(OwnPrograms, AProgramHasItsOwnPspTailEnvironmentAndDtaAndSharesTheDirectories) {
  machine::Machine& dos = Start({{"CHILD", ReportAndMove}});
  std::array<uint8_t, machine::dta::kSize> area{};
  dos.SetDta(area.data());
  const std::string parent_tail = TailOf(dos.Psp());
  ASSERT_EQ(Run("child.exe", "  a\tb  "), dos_error::kNone);
  EXPECT_EQ(dos.ChildExitCode(), 7);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"tail=  a\tb  ", "X=parent's", "DTA at the PSP",
                                              "dir=C:\\"}));
  EXPECT_EQ(TailOf(dos.Psp()), parent_tail);
  EXPECT_EQ(dos.GetDta(), area.data());
  EXPECT_EQ(CurrentDirectory(), "C:\\SUB");  // the directories are the machine's
}

TEST_F(OwnPrograms, ANameFindsItsProgramInAnyCaseWithOrWithoutAnExtension) {
  Start({{"PKZIP", ReportAndMove}, {"PAK", ReportAndMove}});
  struct Case {
    const char* name;
    const char* found;
  };
  for (const Case& c :
       {Case{"PKZIP", "PKZIP"}, Case{"pkzip", "PKZIP"}, Case{"PkZip.Exe", "PKZIP"},
        Case{"pkzip.com", "PKZIP"}, Case{"pak", "PAK"}, Case{"PKZIP.BAT", nullptr},
        Case{"PKZI", nullptr}, Case{"PKZIPX", nullptr}, Case{".EXE", nullptr}, Case{"", nullptr}}) {
    const OwnProgram* found = Dos().FindOwnProgram(c.name);
    EXPECT_EQ(found == nullptr ? "none" : std::string(found->name), c.found ? c.found : "none")
        << c.name;
  }
}

uint16_t g_inherited = 0;
uint16_t g_private = 0;
std::array<uint8_t, machine::dta::kSize> g_search_area{};

void UseHandlesAndLeaveThingsOpen() {
  uint16_t count = 0;
  g_seen.push_back(Dos().Write(g_inherited, Bytes("child "), count) == 0 ? "wrote" : "no write");
  g_seen.push_back(Dos().Close(g_inherited) == 0 ? "closed its copy" : "no copy");
  uint8_t byte = 0;
  g_seen.push_back(Dos().Read(g_private, std::span(&byte, 1), count) == dos_error::kInvalidHandle
                       ? "private handle not inherited"
                       : "private handle inherited");
  uint16_t left = 0;
  Dos().Create("LEFT.TXT", 0, left);
  Dos().SetDta(g_search_area.data());
  Dos().FindFirst("*.TXT", 0);
}

TEST_F(OwnPrograms, WhatAProgramLeavesOpenIsClosedAndItsParentsHandlesStay) {
  machine::Machine& dos = Start({{"CHILD", UseHandlesAndLeaveThingsOpen}});
  setup_.File("A.TXT");
  setup_.File("B.TXT");
  ASSERT_EQ(dos.Create("LOG.TXT", 0, g_inherited), 0);
  ASSERT_EQ(
      dos.Open("A.TXT", machine::open_mode::kRead | machine::open_mode::kNotInherited, g_private),
      0);
  std::array<uint8_t, machine::dta::kSize> own_area{};
  dos.SetDta(own_area.data());
  ASSERT_EQ(dos.FindFirst("*.TXT", 0), 0);  // A.TXT; the search goes on after the child
  ASSERT_EQ(Run("CHILD"), dos_error::kNone);
  EXPECT_EQ(dos.ChildExitCode(), 0);
  EXPECT_EQ(g_seen,
            (std::vector<std::string>{"wrote", "closed its copy", "private handle not inherited"}));
  uint16_t count = 0;
  ASSERT_EQ(dos.Write(g_inherited, Bytes("parent"), count), 0);
  EXPECT_EQ(ReadFile(setup_.Host("LOG.TXT")), "child parent");  // one position for both
  EXPECT_EQ(dos.Delete("LEFT.TXT"), 0);                         // not open any more
  ASSERT_EQ(dos.FindNext(), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(own_area.data() + machine::dta::kName), "B.TXT");
  dos.SetDta(g_search_area.data());
  EXPECT_EQ(dos.FindNext(), dos_error::kNoMoreFiles);  // the child's search ended with it
  EXPECT_EQ(dos.Close(g_inherited), 0);
  EXPECT_EQ(dos.Close(g_private), 0);
}

machine::CriticalAction ChildHandler(const machine::CriticalError&) {
  return machine::CriticalAction::kFail;
}
machine::CriticalAction ParentHandler(const machine::CriticalError&) {
  return machine::CriticalAction::kFail;
}

void TakeVectors() {
  g_seen.push_back(Dos().GetVector(0x24) == ParentHandler ? "parent's 24h" : "other 24h");
  for (uint8_t number : {0x22, 0x23, 0x24}) Dos().SetVector(number, ChildHandler);
}

TEST_F(OwnPrograms, TheVectorsOfProgramEndCtrlCAndCriticalErrorComeBack) {
  machine::Machine& dos = Start({{"CHILD", TakeVectors}});
  dos.SetVector(0x24, ParentHandler);
  ASSERT_EQ(Run("CHILD"), dos_error::kNone);
  EXPECT_EQ(g_seen, std::vector<std::string>{"parent's 24h"});
  EXPECT_EQ(dos.GetVector(0x22), nullptr);
  EXPECT_EQ(dos.GetVector(0x23), nullptr);
  EXPECT_EQ(dos.GetVector(0x24), ParentHandler);
}

struct Failure {
  const char* name;
  void (*entry)();
  const char* line;
};

void ThrowError() { throw std::runtime_error("basic_filebuf::underflow error reading the file"); }
void ThrowBadAlloc() { throw std::bad_alloc(); }
void ThrowNumber() { throw 42; }

const Failure kFailures[] = {
    {"PKZIP", ThrowError, "PKZIP: Abnormal program termination\r\n"},
    {"ZOO", ThrowBadAlloc, "ZOO: Insufficient memory\r\n"},
    {"MDCD", ThrowNumber, "MDCD: Abnormal program termination\r\n"},
};

template <void (*Throw)()>
void OpenThenThrow() {
  uint16_t handle = 0;
  Dos().Create("HALF.TXT", 0, handle);
  Throw();
}

// An error inside a program ends that program, never the machine or its parent: the exit code
// tells, its standard error says it in the system's own words, and what it opened is closed.
TEST_F(OwnPrograms, AnExceptionEndsTheProgramWithALineOnItsStandardError) {
  machine::Machine& dos = Start({{"PKZIP", OpenThenThrow<ThrowError>},
                                 {"ZOO", OpenThenThrow<ThrowBadAlloc>},
                                 {"MDCD", OpenThenThrow<ThrowNumber>},
                                 {"CHILD", ReportAndMove}});
  std::string lines;
  for (const Failure& failure : kFailures) {
    ASSERT_EQ(Run(failure.name), dos_error::kNone) << failure.name;
    EXPECT_EQ(dos.ChildExitCode(), machine::kAbnormalEndCode) << failure.name;
    EXPECT_EQ(dos.Delete("HALF.TXT"), 0) << failure.name;  // closed at the program's end
    lines += failure.line;
  }
  EXPECT_EQ(setup_.errors.Bytes(), lines);
  EXPECT_EQ(setup_.output.Bytes(), "");
  ASSERT_EQ(Run("CHILD"), dos_error::kNone);  // the machine goes on
  EXPECT_EQ(dos.ChildExitCode(), 7);
}

void BreakThenCheck() {
  g_seen.push_back(Dos().BreakPending() ? "pending before" : "none before");
  Dos().CheckBreak();
  std::raise(SIGINT);
  g_seen.push_back(Dos().BreakPending() ? "pending" : "none");
  Dos().CheckBreak();
  g_seen.push_back("went on after the check");
}

// Ctrl-C reaches a program inside the machine as SIGINT reaches a host program: it ends, at
// its next check, as a Break; and the programs that started it see the Ctrl-C too.
TEST_F(OwnPrograms, CtrlCEndsTheProgramAtItsNextCheckAsABreak) {
  const machine::BreakSignalScope break_signal;
  machine::Machine& dos = Start({{"CHILD", BreakThenCheck}});
  dos.TakeBreakKey();
  ASSERT_EQ(Run("CHILD"), dos_error::kNone);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"none before", "pending"}));
  EXPECT_EQ(dos.ChildExitCode(), 0x0100 | machine::kBreakExitStatus);
  EXPECT_TRUE(dos.BreakPending());
  EXPECT_TRUE(dos.TakeBreakKey());
  EXPECT_FALSE(dos.BreakPending());
}

void StartItself() {
  const machine::ErrorCode error = Dos().ExecOwn(*Dos().FindOwnProgram("AGAIN"), ExactTail(""));
  g_seen.push_back(std::to_string(error));
  Dos().EndProcess(static_cast<uint8_t>(error == 0 ? Dos().ChildExitCode() + 1 : 1));
}

TEST_F(OwnPrograms, AProgramThatStartsItselfEndlesslyStopsWithoutMemory) {
  machine::Machine& dos = Start({{"AGAIN", StartItself}});
  ASSERT_EQ(Run("AGAIN"), dos_error::kNone);
  // The first program and fifteen more; the last one's start fails for lack of memory.
  ASSERT_EQ(g_seen.size(), 15u);
  EXPECT_EQ(g_seen.front(), "8");
  EXPECT_EQ(std::count(g_seen.begin(), g_seen.end(), "0"), 14);
  EXPECT_EQ(dos.ChildExitCode(), 15);
}

// The screen in memory, counting how often it is told that another program used the display.
class CountingScreen : public machine::MemoryScreen {
 public:
  void Sync() override { ++syncs; }
  int syncs = 0;
};

void SayOnStandardError() {
  uint16_t written = 0;
  Dos().Write(2, Bytes("PROGRAM: a message\r\n"), written);
}

void SayOnStandardOutput() {
  uint16_t written = 0;
  Dos().Write(1, Bytes("into a file\r\n"), written);
}

// What a program writes on a terminal past the screen moves the terminal's cursor: the screen
// takes it afresh after that program, and only then.
TEST_F(OwnPrograms, TheScreenTakesTheCursorAfreshAfterAProgramWroteOnTheTerminal) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const int other_side = open(ptsname(terminal), O_RDWR | O_NOCTTY);
  ASSERT_GE(other_side, 0);
  setup_.config.std_fds[2] = other_side;
  auto screen = std::make_shared<CountingScreen>();
  setup_.config.screen = screen;
  Start({{"ERR", SayOnStandardError}, {"OUT", SayOnStandardOutput}});
  ASSERT_EQ(Run("OUT"), dos_error::kNone);
  EXPECT_EQ(screen->syncs, 0);
  ASSERT_EQ(Run("ERR"), dos_error::kNone);
  EXPECT_EQ(screen->syncs, 1);
  char seen[64] = {};
  EXPECT_GT(read(terminal, seen, sizeof seen - 1), 0);
  EXPECT_TRUE(std::string(seen).starts_with("PROGRAM: a message")) << seen;
  ASSERT_EQ(Run("OUT"), dos_error::kNone);
  EXPECT_EQ(screen->syncs, 1);
  machine_.reset();
  close(other_side);
  close(terminal);
}

}  // namespace
