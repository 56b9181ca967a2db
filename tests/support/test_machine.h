// Machines for in-process tests: drives over temporary directories, an exact command tail,
// a chosen environment, standard output into a file, the screen in memory.
#pragma once

#include <memory>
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

 private:
  TempDir dir_;
  int fd_;
};

// C: over a temporary directory, which is also the host's working directory; standard output
// into a file; no environment; an empty command tail.
struct TestMachineSetup {
  TempDir root;
  HandleFile output;
  machine::MachineConfig config;
  TestMachineSetup();
  ~TestMachineSetup();
  TestMachineSetup(const TestMachineSetup&) = delete;
  TestMachineSetup& operator=(const TestMachineSetup&) = delete;
  // The tail as MS-DOS stores it: length byte, the bytes, CR.
  void SetTail(std::string_view text);
};

// The command tail bytes at 80h for a text exactly as typed after the program name.
std::vector<uint8_t> ExactTail(std::string_view text);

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
