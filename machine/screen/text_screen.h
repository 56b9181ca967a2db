// The text screen behind the BIOS video services and the display's text memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace machine {

struct ScreenPosition {
  int row = 0;     // 0 is the top row
  int column = 0;  // 0 is the leftmost column
};

class TextScreen {
 public:
  virtual ~TextScreen() = default;
  virtual int Columns() const = 0;  // 80, or 40 in a 40-column mode
  virtual int Rows() const = 0;
  virtual ScreenPosition Cursor() = 0;
  virtual void SetCursor(ScreenPosition position) = 0;
  // A character with its attribute at a position of the text memory.
  virtual void Put(ScreenPosition position, uint8_t ch, uint8_t attribute) = 0;
  // Scrolls rows top to bottom (inclusive) up by one; the new bottom row is blank.
  virtual void ScrollUp(int top, int bottom, uint8_t attribute) = 0;
  // Takes the cursor afresh from the display, after another program used it.
  virtual void Sync() {}
  // Bytes are about to be written to the host descriptor fd, past the screen: where fd is
  // the display's terminal, they start on a row of their own.
  virtual void BeforeOutputPast(int /*fd*/, std::span<const uint8_t> /*bytes*/) {}
  // Takes in what the display still owes the program, before a key is read.
  virtual void Settle() {}
};

// The display's text memory, where no terminal shows it.
class MemoryScreen : public TextScreen {
 public:
  struct Cell {
    uint8_t ch = ' ';
    uint8_t attribute = 0x07;
  };

  MemoryScreen(int columns = 80, int rows = 25, ScreenPosition cursor = {});
  int Columns() const override { return columns_; }
  int Rows() const override { return rows_; }
  ScreenPosition Cursor() override { return cursor_; }
  void SetCursor(ScreenPosition position) override { cursor_ = position; }
  void Put(ScreenPosition position, uint8_t ch, uint8_t attribute) override;
  void ScrollUp(int top, int bottom, uint8_t attribute) override;

  const Cell& At(int row, int column) const;

 private:
  int columns_;
  int rows_;
  ScreenPosition cursor_;
  std::vector<Cell> cells_;
};

}  // namespace machine
