// Appending lines to a text file under a file number: OpenAppend, then SelectOutput before
// each PrintLine that is to go into the file, then CloseFile. Every failure is a run-time
// error.
#pragma once

#include <cstdint>

#include "runtime/text.h"

namespace runtime {

// Opens the file for appending under the number (1 to 255), creating it when it does not
// exist; the text goes over a Ctrl-Z among its last 128 bytes, else after its end.
void OpenAppend(const Text& name, int16_t number);
// The next PrintLine writes to that file instead of the console.
void SelectOutput(int16_t number);
// Writes out what is buffered and closes the file; a number that is not open is ignored.
void CloseFile(int16_t number);

}  // namespace runtime
