/*
 * Joins text and line end first, so that both go to the running program's handle in one DOS write.
 */
#include "tools/program_output.h"

#include <span>
#include <string>

#include "machine/machine.h"

namespace tools {

void WriteLine(uint16_t handle, std::string_view text) {
  const std::string line = std::string(text) + "\r\n";
  uint16_t written = 0;
  machine::Dos().Write(
      handle, std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()), written);
}

}  // namespace tools
