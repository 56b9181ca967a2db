// A machine over a temporary directory for the run-time tests: standard input and output are
// files, and the knobs that the tests turn stand in for a console, a different MS-DOS, too
// little memory, a scripted key, a typed Ctrl-C and critical errors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/machine.h"
#include "tests/support/temp_dir.h"

namespace runtime_test {

using testing_support::ReadFile;
using testing_support::TempDir;

struct TestSettings {
  machine::DosVersion version{5, 0};
  bool input_console = false;   // 4400h on handle 0 reports the console device
  bool output_console = false;  // 4400h on handle 1 likewise; 06h then draws on the screen
  uint16_t free_paragraphs = 0xFFFF;
  std::optional<uint16_t> extended_error;  // what 59h reports instead of the machine

  TestSettings& Version(machine::DosVersion v) { return version = v, *this; }
  TestSettings& Console(bool input, bool output) {
    input_console = input;
    output_console = output;
    return *this;
  }
  TestSettings& FreeParagraphs(uint16_t n) { return free_paragraphs = n, *this; }
  TestSettings& ExtendedError(std::optional<uint16_t> e) { return extended_error = e, *this; }
};

// The name of a parameterised case: the name field of its parameter.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

class TestMachine : public machine::Machine {
 public:
  explicit TestMachine(TestSettings settings = {});
  ~TestMachine() override;

  // What reached standard output, a file in the temporary directory.
  std::string Output() const;
  // The rows of the memory screen, trailing blanks removed, empty rows at the end dropped.
  std::vector<std::string> ScreenRows();

  // Runs the program as the host's main does: start-up, the program, the end.
  int Run(void (*program)());

  machine::ErrorCode GetDeviceInfo(uint16_t handle, uint16_t& info) override;
  machine::ErrorCode ResizeMemory(uint16_t paragraphs, uint16_t& most) override;
  uint8_t FlushAndWaitKey() override;
  void ResetDisks() override;
  uint16_t ExtendedError() override;
  bool TakeBreakKey() override;
  // Meets the critical error to inject, when one is set.
  machine::ErrorCode FindFirst(const char* spec, uint16_t attributes) override;

  // Knobs and records.
  std::optional<machine::CriticalError> inject;           // by FindFirst
  std::optional<machine::CriticalError> inject_on_reset;  // by ResetDisks
  bool break_typed = false;                               // TakeBreakKey reports it once
  std::function<void()> on_key_wait;                      // runs inside FlushAndWaitKey
  std::vector<uint16_t> resize_requests;
  int key_waits = 0;
  int disk_resets = 0;
  int critical_results_on_reset = 0;  // results that the machine got back during a reset
  bool returned_from_handler = false;

 private:
  TestMachine(TestSettings settings, std::unique_ptr<TempDir> dir);

  TestSettings settings_;
  std::unique_ptr<TempDir> dir_;
};

// Whether the bytes are exactly one failure report of the message with an address:
// CR LF, message, " in module VORT     at address ", XXXX:XXXX, CR LF.
testing::AssertionResult IsReport(const std::string& bytes, const std::string& message);

// The offset from the program's load address that a failure report shows for a site.
uint32_t ProgramOffset(const void* site);

// The address of a failure report, as one number (segment * 10000h + offset); fails the
// test when the report has none.
uint32_t ReportedAddress(const std::string& report);

}  // namespace runtime_test
