// The machine's own programs, run inside the machine as MS-DOS runs the programs it loads:
// each with its own program state (program_state.h) on top of its parent's, until it ends.
#include <new>
#include <string>
#include <utility>

#include "machine/drives/file_system.h"
#include "machine/machine.h"
#include "machine/services/handle_table.h"
#include "machine/services/program_state.h"

namespace machine {
namespace {

// As deep as programs may start one another: far more than the interpreter and an archiver,
// and far less than would exhaust the host's stack.
constexpr size_t kMaxPrograms = 16;

}  // namespace

ErrorCode Machine::ExecOwn(const OwnProgram& program, std::span<const uint8_t> tail) {
  if (programs_.size() >= kMaxPrograms) return Failed(dos_error::kInsufficientMemory);
  std::unique_ptr<HandleTable> handles = HandleTable::Inherit(Handles());
  if (!handles) return Failed(dos_error::kTooManyOpenFiles);
  auto child = std::make_unique<ProgramState>(next_program_id_++, program.name, tail,
                                              InheritedEnvironment(Running().environment_block),
                                              std::move(handles));
  for (size_t i = 0; i < ProgramState::kKeptVectors; ++i)
    child->vectors_at_start[i] = vectors_[ProgramState::kFirstKeptVector + i];
  programs_.push_back(std::move(child));
  const uint16_t exit_code = RunEntry(program);
  EndRunningProgram();
  child_exit_code_ = exit_code;
  if (std::exchange(wrote_past_screen_, false)) Screen().Sync();
  return dos_error::kNone;
}

uint16_t Machine::RunEntry(const OwnProgram& program) {
  const MachineScope scope(*this);  // the program reaches this machine through Dos()
  const char* failure = nullptr;
  try {
    program.entry();
    return 0;
  } catch (const ProcessEnd& end) {
    return static_cast<uint16_t>(end.type << 8 | end.code);
  } catch (const std::bad_alloc&) {
    failure = "Insufficient memory";
  } catch (...) {
    failure = "Abnormal program termination";
  }
  // The program's own standard error says why it ended; nothing of that may leave it either.
  try {
    const std::string line = std::string(program.name) + ": " + failure + "\r\n";
    uint16_t written = 0;
    Write(2, std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()), written);
  } catch (...) {
  }
  return kAbnormalEndCode;
}

void Machine::EndRunningProgram() {
  ProgramState& ended = Running();
  file_system_->EndSearches(ended.id);
  for (size_t i = 0; i < ProgramState::kKeptVectors; ++i)
    vectors_[ProgramState::kFirstKeptVector + i] = ended.vectors_at_start[i];
  programs_.pop_back();  // its handle table closes what it left open
}

}  // namespace machine
