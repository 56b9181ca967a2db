/*
 * Sets up a starting program's state, with dta pointing at the command tail's place in the PSP,
 * 80h.
 */
#include "machine/program_state.h"

#include <algorithm>

namespace machine {

ProgramState::ProgramState(uint32_t program_id, std::string_view program_name,
                           std::span<const uint8_t> tail, std::vector<uint8_t> environment,
                           std::unique_ptr<HandleTable> table)
    : id(program_id),
      name(program_name),
      environment_block(std::move(environment)),
      handles(std::move(table)),
      dta(psp.data() + 0x80) {
  psp[0] = 0xCD;  // INT 20h, as every PSP begins
  psp[1] = 0x20;
  static constexpr std::array<uint8_t, 2> kEmptyTail{0, 0x0D};
  if (tail.empty()) tail = kEmptyTail;
  // A tail longer than 128 bytes is cut so that it ends at FFh.
  std::copy_n(tail.begin(), std::min<size_t>(tail.size(), 128), psp.begin() + 0x80);
}

}  // namespace machine
