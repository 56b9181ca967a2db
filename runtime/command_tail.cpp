/*
 * Reads the command tail straight from the program segment prefix, its text and length byte apart.
 */
#include "runtime/command_tail.h"

#include "machine/machine.h"

namespace runtime {

Text CommandTailArea() {
  const auto psp = machine::Dos().Psp();
  return Text(std::string_view(reinterpret_cast<const char*>(psp.data()) + 0x81, 0x100 - 0x81));
}

int16_t CommandTailLength() { return machine::Dos().Psp()[0x80]; }

}  // namespace runtime
