// A text screen drawn on the user's terminal as a stream: characters, line ends and moves
// within the row being drawn, never a jump to a place on the terminal's screen, so that
// nothing the user had on it is cleared or overwritten. A row wider than the terminal goes
// on over the terminal's next lines, as the terminal wraps it.
#pragma once

#include <termios.h>

#include <chrono>
#include <string>

#include "machine/screen/text_screen.h"

namespace machine {

class TerminalScreen : public TextScreen {
 public:
  // out: the terminal's descriptor. The terminal's answers are read from in when that is
  // the same terminal, and otherwise from the terminal's device, opened for them.
  TerminalScreen(int out, int in);
  ~TerminalScreen() override;
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  int Columns() const override { return columns_; }
  int Rows() const override { return rows_; }
  ScreenPosition Cursor() override;
  void SetCursor(ScreenPosition position) override;
  void Put(ScreenPosition position, uint8_t ch, uint8_t attribute) override;
  void ScrollUp(int top, int bottom, uint8_t attribute) override;
  // Reads the cursor back from the terminal, after another program drew on it.
  void Sync() override;
  void BeforeOutputPast(int fd, std::span<const uint8_t> bytes) override;
  void Settle() override;

 private:
  // Takes the cursor from the terminal the first time the screen is used, so that a program
  // that never draws (the command interpreter) never asks the terminal anything.
  void Start();
  // Where the terminal's answers are read, found at the first query; -1: nowhere.
  int AnswerSource();
  // Asks the terminal where its cursor stands. A terminal that does not answer in time is
  // asked no more; its answer, when it comes, is read and dropped.
  bool Ask(ScreenPosition& position);
  // Reads the terminal's input for at most timeout_ms, until a cursor report is complete.
  bool ReadReport(int timeout_ms, ScreenPosition& position);
  // Drops the answer that the terminal still owes, if it comes within timeout_ms.
  void Swallow(int timeout_ms);
  // Echo and line editing off while an answer may come, and the terminal's modes back.
  bool Quiet();
  void Loud();

  ScreenPosition Clamped(ScreenPosition position) const;
  int Wrap() const { return width_ > 0 ? width_ : columns_; }
  // The terminal lines that the row being drawn covers.
  int DrawnLines() const;
  void ReadWidth();
  // Brings the terminal's cursor to a position of the screen.
  void Reach(ScreenPosition position);
  void ReachColumn(int column);
  // Leaves the row being drawn for the start of the terminal's next line, count times.
  void NextLines(int count);
  // After output past the screen: the row being drawn starts afresh where it left the
  // terminal, on a line of its own.
  void Rebase();
  void Csi(int count, char command);
  void Emit(const std::string& bytes);

  int out_;
  int in_;
  bool answer_source_checked_ = false;
  bool owns_in_ = false;
  bool started_ = false;
  int columns_ = 80;
  int rows_ = 25;
  int width_ = 0;  // the terminal's columns; 0 when unknown
  ScreenPosition cursor_;
  // The position of the screen where the terminal's cursor stands.
  ScreenPosition at_;
  int line_ = 0;                 // the terminal line of the row that the cursor stands on
  int drawn_ = 0;                // the columns of the row drawn so far
  bool output_past_ = false;     // another writer wrote on the terminal since the screen drew
  bool past_line_open_ = false;  // ... and left its last line without a line end

  bool quiet_ = false;
  bool answer_owed_ = false;
  bool slow_ = false;  // the terminal missed an answer: it is asked no more
  termios saved_modes_ = {};
  std::chrono::steady_clock::time_point asked_at_;
  std::string report_;  // the cursor report read so far
};

// The columns of the terminal on fd, 0 when fd is no terminal.
int TerminalColumns(int fd);
// The width of the text screen on a terminal of that many columns: 80 from 79 columns on
// (a line of 79 characters fits the terminal; an 80th character wraps), else 40.
int ScreenColumnsFor(int terminal_columns);

}  // namespace machine
