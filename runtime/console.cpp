/*
 * Writes items at a tracked column, either through handle 1 or straight into the cells of the
 * screen. StartConsole resets the shared state and chooses the path. Items then pass through
 * PrintItem, which first ends the current line if the item does not fit, writes the bytes and ends
 * the line if asked. PrintLine alone can be diverted to a line target, for one call.
 */
#include "runtime/console.h"

#include <string>

#include "machine/machine.h"
#include "machine/services/call_site.h"

namespace runtime {
namespace {

constexpr uint8_t kAttribute = 0x07;  // light grey on black
constexpr size_t kMaxItemOnLine = 256;

struct ConsoleState {
  bool redirected = true;
  int column = 0;
  int width = 80;
  int row = 0;                // screen output only
  bool cursor_taken = false;  // screen output: the position comes from the screen's cursor
  LineTarget* line_target = nullptr;
};

ConsoleState g_console;

// A handle that cannot be queried counts as no console, so StartConsole then takes the redirected
// path.
bool IsConsole(uint16_t handle) {
  uint16_t info = 0;
  if (machine::Dos().GetDeviceInfo(handle, info) != machine::dos_error::kNone) return false;
  return (info & machine::device_info::kIsDevice) &&
         (info & (machine::device_info::kConsoleInput | machine::device_info::kConsoleOutput));
}

// The last row stays out of output and scrolling: with 25 rows counted from 0, the bottom is row
// 23.
int ScrollBottom(machine::TextScreen& screen) { return screen.Rows() - 2; }

void TakeCursor() {
  machine::TextScreen& screen = machine::Dos().Screen();
  const machine::ScreenPosition cursor = screen.Cursor();
  g_console.row = std::min(cursor.row, ScrollBottom(screen));
  g_console.column = cursor.column;
  g_console.cursor_taken = true;
}

void NextRow() {
  machine::TextScreen& screen = machine::Dos().Screen();
  if (g_console.row >= ScrollBottom(screen)) {
    screen.ScrollUp(0, ScrollBottom(screen), kAttribute);
    g_console.row = ScrollBottom(screen);
  } else {
    ++g_console.row;
  }
  g_console.column = 0;
}

void PlaceCursor() {
  machine::TextScreen& screen = machine::Dos().Screen();
  // After a line filled to 80 the column is 80, past the last cell, so the cursor is held at 79.
  screen.SetCursor({g_console.row, std::min(g_console.column, screen.Columns() - 1)});
}

void WriteStandardOutput(std::string_view bytes) {
  uint16_t written = 0;  // a failed or short write is not an error of the console
  machine::Dos().Write(1, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                       written);
}

void LineEnd() {
  if (g_console.redirected) {
    WriteStandardOutput("\r\n");
    g_console.column = 0;
    return;
  }
  NextRow();
  PlaceCursor();
}

void WriteBytes(std::string_view bytes) {
  if (g_console.redirected) {
    WriteStandardOutput(bytes);
    g_console.column += static_cast<int>(bytes.size());
    return;
  }
  machine::TextScreen& screen = machine::Dos().Screen();
  for (char ch : bytes) {
    // The wrap waits for a byte that needs it, so a line filled exactly and then ended advances
    // one row, not two.
    if (g_console.column >= g_console.width) NextRow();
    screen.Put({g_console.row, g_console.column}, static_cast<uint8_t>(ch), kAttribute);
    ++g_console.column;
  }
  PlaceCursor();
}

void PrintItem(std::string_view bytes, bool line_end) {
  if (!g_console.redirected && !g_console.cursor_taken) TakeCursor();
  // At column 70 of 80 an item of 10 bytes stays on the line and one of 11 moves to the next. At
  // column 0 no line end comes first, however long the item is.
  const bool fits = bytes.size() < kMaxItemOnLine &&
                    g_console.column + static_cast<int>(bytes.size()) <= g_console.width;
  if (!fits && g_console.column > 0) LineEnd();
  WriteBytes(bytes);
  if (line_end) LineEnd();
}

}  // namespace

void StartConsole() {
  g_console = ConsoleState{};
  g_console.redirected = !IsConsole(1);
  g_console.width = machine::Dos().Screen().Columns() < 80 ? 40 : 80;
  // The cursor is taken at the first output, so that a program that ends before it has
  // printed anything never asks the screen anything.
}

void ResyncConsole() {
  if (!g_console.redirected) TakeCursor();
}

bool StandardOutputIsConsole() { return IsConsole(1); }

bool StandardInputIsConsole() { return IsConsole(0); }

void SelectLineTarget(LineTarget* target) { g_console.line_target = target; }

void PrintLine(const Text& text) {
  const machine::CallSite site(__builtin_return_address(0));
  if (LineTarget* target = g_console.line_target) {
    // Cleared before the call, so the diversion is over even if WriteLine raises an error.
    g_console.line_target = nullptr;
    target->WriteLine(text);
    return;
  }
  PrintItem(text.view(), true);
}

void PrintText(const Text& text) { PrintItem(text.view(), false); }

void PrintNumber(int32_t number) {
  const machine::CallSite site(__builtin_return_address(0));
  // Widened before the sign is changed, because -2147483648 has no positive counterpart in 32
  // bits.
  const int64_t value = number;
  std::string form = value < 0 ? "-" : " ";
  form += std::to_string(value < 0 ? -value : value);
  form += ' ';
  PrintItem(form, false);
}

}  // namespace runtime
