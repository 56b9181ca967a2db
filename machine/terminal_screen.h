// A text screen drawn on the user's terminal with ANSI control sequences.
#pragma once

#include <string>

#include "machine/text_screen.h"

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

 private:
  // Takes the cursor from the terminal the first time the screen is used, so that a program
  // that never draws (the command interpreter) never asks the terminal anything.
  void Start();
  // Where the terminal's answers are read, found at the first query; -1: nowhere.
  int AnswerSource();
  bool QueryCursor(ScreenPosition& position);
  void MoveTo(ScreenPosition position);
  void Emit(const std::string& bytes);

  int out_;
  int in_;
  bool answer_source_checked_ = false;
  bool owns_in_ = false;
  bool started_ = false;
  int columns_ = 80;
  int rows_ = 25;
  ScreenPosition cursor_;
  // Where the terminal's own cursor stands; row -1 when unknown (after a wrap).
  ScreenPosition terminal_cursor_{-1, -1};
};

// The columns of the terminal on fd, 0 when fd is no terminal.
int TerminalColumns(int fd);

}  // namespace machine
