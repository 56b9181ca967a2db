// Machines for in-process tests: a temporary directory tree with drives over its directories,
// an exact command tail, a chosen environment, the standard handles on files, the screen in
// memory; and a machine over such a setup with knobs for the run-time tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

// A file that stands behind a standard handle, read back as bytes.
class HandleFile {
 public:
  HandleFile();
  ~HandleFile();
  HandleFile(const HandleFile&) = delete;
  HandleFile& operator=(const HandleFile&) = delete;
  int fd() const { return fd_; }
  std::string Bytes() const;
  // Makes the file hold exactly these bytes, read from the start.
  void Fill(std::string_view bytes) const;

 private:
  TempDir dir_;
  int fd_;
};

struct DriveLayout {
  char letter;
  std::string dir;  // below the tree's root
  bool read_only = false;
};

// A: and C: over the tree's "a" and "c": the drives of the machine's and DOS routines' tests.
inline const std::vector<DriveLayout> kDrivesAC = {{'A', "a"}, {'C', "c"}};

// A temporary tree and the configuration of a machine over it: the drives as laid out (none:
// C: over the host working directory), the host working directory `cwd` below the root,
// standard input from an empty file, standard output and standard error each into a file of
// their own, no environment, an empty command tail, an 80-column screen in memory.
class TestMachineSetup {
 public:
  explicit TestMachineSetup(const std::vector<DriveLayout>& drives = {}, std::string_view cwd = "");
  TestMachineSetup(const TestMachineSetup&) = delete;
  TestMachineSetup& operator=(const TestMachineSetup&) = delete;

  // The tail as MS-DOS stores it: length byte, the bytes, CR.
  void SetTail(std::string_view text);
  // Standard input holds these bytes.
  void Input(std::string_view bytes) const { input.Fill(bytes); }

  // Paths below the tree's root; the files' directories are made.
  std::filesystem::path Host(std::string_view relative) const {
    return relative.empty() ? root.path() : root.path() / relative;
  }
  void File(std::string_view relative, std::string_view content = "") const;
  void SizedFile(std::string_view relative, size_t size) const;  // of `size` bytes
  void Dir(std::string_view relative) const;
  // The entry's modification time, in local time.
  void Stamp(std::string_view relative, int year, int month, int day, int hour, int minute,
             int second) const;
  // Takes every write permission bit off.
  void MakeReadOnly(std::string_view relative) const;

  TempDir root;
  HandleFile input;
  HandleFile output;
  HandleFile errors;
  machine::MachineConfig config;
};

// The command tail bytes at 80h for a text exactly as typed after the program name.
std::vector<uint8_t> ExactTail(std::string_view text);

// The characters of a row of the screen in memory, trailing blanks removed.
std::string RowText(const machine::MemoryScreen& screen, int row);

struct TestSettings {
  machine::DosVersion version{5, 0};
  bool input_console = false;   // 4400h on handle 0 reports the console device
  bool output_console = false;  // 4400h on handle 1 likewise; 06h then draws on the screen
  uint16_t free_paragraphs = 0xFFFF;
  std::optional<uint16_t> extended_error;  // what 59h reports instead of the machine

  TestSettings& Version(machine::DosVersion v) { return version = v, *this; }
  TestSettings& Console(bool in, bool out) {
    return input_console = in, output_console = out, *this;
  }
  TestSettings& FreeParagraphs(uint16_t n) { return free_paragraphs = n, *this; }
  TestSettings& ExtendedError(std::optional<uint16_t> e) { return extended_error = e, *this; }
};

// A machine over a setup of its own, installed as the process's machine while it lives. The
// settings and knobs stand in for a console, another MS-DOS, too little memory, a scripted
// key, a typed Ctrl-C and critical errors.
class TestMachine : public TestMachineSetup, public machine::Machine {
 public:
  using machine::Machine::config;

  explicit TestMachine(TestSettings settings = {}, const std::vector<DriveLayout>& drives = {},
                       std::string_view cwd = "");
  TestMachine(const std::vector<DriveLayout>& drives, std::string_view cwd)
      : TestMachine(TestSettings{}, drives, cwd) {}
  ~TestMachine() override;

  // What reached standard output.
  std::string Output() const { return output.Bytes(); }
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
  bool BreakPending() override;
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
  TestSettings settings_;
  machine::MachineScope scope_;
};

// Runs code that is expected to raise a run-time error and gives its number, 0 when none.
template <typename Code>
uint16_t RunTimeErrorOf(Code code);

}  // namespace testing_support

#include "runtime/run_time_error.h"

template <typename Code>
uint16_t testing_support::RunTimeErrorOf(Code code) {
  try {
    code();
  } catch (const runtime::RunTimeError& failure) {
    return failure.number;
  }
  return 0;
}
