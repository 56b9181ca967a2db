// Console output: items written on the current line or, when they do not fit, on the next;
// either to the screen directly or, when standard output is redirected, through it.
#pragma once

#include <cstdint>

#include "runtime/text.h"

namespace runtime {

void PrintLine(const Text& text);
void PrintText(const Text& text);
// One blank or "-", the digits, one blank.
void PrintNumber(int32_t number);

// Settles the output path and the line width from the machine, once at start.
void StartConsole();
// Takes the output position from the screen's cursor, after another program used the screen.
void ResyncConsole();

// Whether standard output is the console device; standard input likewise.
bool StandardOutputIsConsole();
bool StandardInputIsConsole();

// Where PrintLine sends its next line instead of the console, for one call (file output).
class LineTarget {
 public:
  virtual ~LineTarget() = default;
  virtual void WriteLine(const Text& text) = 0;
};
void SelectLineTarget(LineTarget* target);

}  // namespace runtime
