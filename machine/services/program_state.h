// What each program on the machine has of its own, as MS-DOS keeps it in the program's PSP and
// memory: the PSP with the command tail, a copy of the environment, the handle table, the disk
// transfer area, and the INT 22h to 24h vectors in force when it started, which come back at
// its end. The drives, current directories and the other vectors belong to the whole machine.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "machine/services/critical_error.h"
#include "machine/services/handle_table.h"

namespace machine {

struct ProgramState {
  static constexpr uint8_t kFirstKeptVector = 0x22;  // program end, Ctrl-C, critical error
  static constexpr size_t kKeptVectors = 3;

  // The PSP holds the tail (length byte, text, CR) from 80h, which is also the first DTA.
  ProgramState(uint32_t id, std::string_view name, std::span<const uint8_t> tail,
               std::vector<uint8_t> environment_block, std::unique_ptr<HandleTable> handles);
  ProgramState(const ProgramState&) = delete;
  ProgramState& operator=(const ProgramState&) = delete;

  uint32_t id;            // names the searches that the program starts
  std::string_view name;  // as the system names it in its messages; empty for the first program
  std::array<uint8_t, 256> psp{};
  std::vector<uint8_t> environment_block;
  std::unique_ptr<HandleTable> handles;
  uint8_t* dta;
  std::array<InterruptHandler, kKeptVectors> vectors_at_start{};
};

// The copy of an environment block that a program started by its holder receives: without
// CMDLINE, which holds the command line of the program that started it.
std::vector<uint8_t> InheritedEnvironment(std::span<const uint8_t> block);

}  // namespace machine
