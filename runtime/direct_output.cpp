/*
 * Sends a text byte by byte to the machine's direct console output.
 */
#include "runtime/direct_output.h"

#include "machine/machine.h"

namespace runtime {

void PrintDirect(std::string_view text) {
  for (char ch : text) machine::Dos().DirectConsoleOutput(static_cast<uint8_t>(ch));
}

}  // namespace runtime
