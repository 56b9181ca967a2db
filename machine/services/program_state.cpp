/*
 * Fills in what a starting program owns: its PSP with the command tail, and its copy of the
 * parent's environment.
 */
#include "machine/services/program_state.h"

#include <algorithm>
#include <string_view>

#include "machine/host/host_config.h"

namespace machine {

// dta points into this object's own psp, at the tail, so the object must stay where it was built.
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
  // At most 128 bytes fit between 80h and the end of the 256-byte PSP; a longer tail is cut.
  std::copy_n(tail.begin(), std::min<size_t>(tail.size(), 128), psp.begin() + 0x80);
}

std::vector<uint8_t> InheritedEnvironment(std::span<const uint8_t> block) {
  std::vector<uint8_t> copy;
  copy.reserve(block.size());
  auto at = block.begin();
  while (at != block.end() && *at != 0) {
    const auto end = std::find(at, block.end(), uint8_t{0});
    const std::string_view entry(reinterpret_cast<const char*>(&*at),
                                 static_cast<size_t>(end - at));
    // The "=" is checked too, so a longer name that begins alike is kept.
    if (!(entry.starts_with(kCommandLineName) && entry.size() > kCommandLineName.size() &&
          entry[kCommandLineName.size()] == '=')) {
      copy.insert(copy.end(), at, end);
      copy.push_back(0);
    }
    at = end == block.end() ? end : end + 1;
  }
  // The empty entry that ends the block; an empty block becomes this one byte.
  copy.push_back(0);
  return copy;
}

}  // namespace machine
