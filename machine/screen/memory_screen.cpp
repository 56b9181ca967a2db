/*
 * Holds a text screen in memory as one array of cells, row after row. Put ignores a position
 * outside the screen, while At throws for one.
 */
#include <stdexcept>

#include "machine/screen/text_screen.h"

namespace machine {

MemoryScreen::MemoryScreen(int columns, int rows, ScreenPosition cursor)
    : columns_(columns),
      rows_(rows),
      cursor_(cursor),
      cells_(static_cast<size_t>(columns * rows)) {}

void MemoryScreen::Put(ScreenPosition position, uint8_t ch, uint8_t attribute) {
  if (position.row < 0 || position.row >= rows_ || position.column < 0 ||
      position.column >= columns_)
    return;
  // With 80 columns, row 2 and column 5 give cell 165.
  cells_[static_cast<size_t>(position.row * columns_ + position.column)] = Cell{ch, attribute};
}

// Rows are copied from the top down, so each is read before it is overwritten; top and bottom must
// be rows of the screen.
void MemoryScreen::ScrollUp(int top, int bottom, uint8_t attribute) {
  for (int row = top; row < bottom; ++row)
    for (int column = 0; column < columns_; ++column)
      cells_[static_cast<size_t>(row * columns_ + column)] = At(row + 1, column);
  for (int column = 0; column < columns_; ++column)
    cells_[static_cast<size_t>(bottom * columns_ + column)] = Cell{' ', attribute};
}

const MemoryScreen::Cell& MemoryScreen::At(int row, int column) const {
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_)
    throw std::out_of_range("screen position");
  return cells_[static_cast<size_t>(row * columns_ + column)];
}

}  // namespace machine
