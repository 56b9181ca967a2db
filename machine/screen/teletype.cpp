/*
 * Writes one byte at the cursor, moving a local copy of the position that is set on the screen
 * once, at the end.
 */
#include "machine/screen/teletype.h"

namespace machine {

void Teletype(TextScreen& screen, uint8_t ch) {
  ScreenPosition at = screen.Cursor();
  const int last_row = screen.Rows() - 1;
  auto next_row = [&] {
    if (at.row >= last_row) {
      screen.ScrollUp(0, last_row, 0x07);
    } else {
      ++at.row;
    }
  };
  if (ch == '\r') {
    at.column = 0;
  } else if (ch == '\n') {
    next_row();
  } else {
    screen.Put(at, ch, 0x07);
    // With 80 columns, a character drawn in column 79 wraps at once.
    if (++at.column >= screen.Columns()) {
      at.column = 0;
      next_row();
    }
  }
  screen.SetCursor(at);
}

}  // namespace machine
