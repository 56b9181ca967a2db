// Loading and running programs.
#include "machine/machine.h"

namespace machine {

ErrorCode Machine::Exec(const char* /*path*/, std::span<const uint8_t> /*tail*/) {
  return dos_error::kFileNotFound;
}

uint16_t Machine::ChildExitCode() { return child_exit_code_; }

}  // namespace machine
