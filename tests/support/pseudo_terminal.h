// A terminal for the tests: a pseudo-terminal of 25 rows whose screen side the test plays
// while a program runs on it. It keeps what the program sends, answers the cursor-position
// query (the cursor stands at row 3, column 1) at once, late or never, and types a key
// whenever the program has asked for one. What it was sent can be drawn as a terminal with
// automatic margins draws it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/run_process.h"

namespace testing_support {

class PseudoTerminal {
 public:
  enum class Answer { kAtOnce, kLate, kNever };  // late: half a second after the query

  explicit PseudoTerminal(int columns = 80, Answer answer = Answer::kAtOnce);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The program's side, to be opened as a standard handle.
  const std::filesystem::path& device() const { return device_; }
  // Runs the program and plays the screen until it ends; with a signal, sends it to the
  // program once the text cue has been drawn.
  ProcessResult Play(const ProcessRun& run, int signal = 0, std::string_view cue = {});
  // Everything the program sent, and its text alone, without the control sequences.
  const std::string& received() const { return received_; }
  std::string Text() const;
  // The lines drawn from the cursor's row at the start on, each as one line however often
  // the terminal wrapped it, without trailing blanks, and without the blank lines at the end.
  std::vector<std::string> Lines() const;
  // What was typed or answered on the terminal and never read by the program.
  std::string Unread();
  // Whether the terminal echoes and edits lines, as a shell leaves it.
  bool EchoesAndEdits() const;

 private:
  // Reads what is there (waiting at most the timeout) and answers it; false when there was
  // nothing.
  bool Serve(int timeout_ms);

  int screen_side_ = -1;
  int program_side_ = -1;
  int columns_;
  Answer answer_;
  std::filesystem::path device_;
  std::string received_;
  size_t queries_seen_ = 0;
  std::vector<std::chrono::steady_clock::time_point> answers_due_;
};

}  // namespace testing_support
