// A terminal for the tests: a pseudo-terminal of 80 columns and 25 rows whose screen side the
// test plays while a program runs on it. It keeps what the program sends, answers the
// cursor-position query (the cursor stands at row 3, column 1), and types a key whenever the
// program has asked for one.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/run_process.h"

namespace testing_support {

class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The program's side, to be opened as a standard handle.
  const std::filesystem::path& device() const { return device_; }
  // Runs the program and plays the screen until it ends.
  ProcessResult Play(const ProcessRun& run);
  // Everything the program sent, and its text alone, without the control sequences.
  const std::string& received() const { return received_; }
  std::string Text() const;

 private:
  // Reads what is there (waiting at most the timeout) and answers it; false when there was
  // nothing.
  bool Serve(int timeout_ms);

  int screen_side_ = -1;
  int program_side_ = -1;
  std::filesystem::path device_;
  std::string received_;
  size_t queries_answered_ = 0;
};

}  // namespace testing_support
