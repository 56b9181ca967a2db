/*
 * Builds a machine from its configuration, gives access to the running program's memory, and keeps
 * the process-wide pointer behind Dos(). The constructor creates the first program's state, checks
 * the start directory, and then applies the drive and directories taken over from a parent
 * machine. RunProgram installs the machine for the length of one call and turns a thrown
 * ProcessEnd into an exit code.
 */
#include "machine/machine.h"

#include <algorithm>
#include <stdexcept>

#include "machine/file_system.h"
#include "machine/handle_table.h"
#include "machine/program_state.h"
#include "machine/start_refusal.h"

namespace machine {
namespace {

Machine* g_machine = nullptr;

std::vector<uint8_t> BuildEnvironmentBlock(const std::vector<std::string>& entries) {
  std::vector<uint8_t> block;
  for (const std::string& entry : entries) {
    if (entry.empty()) continue;  // an empty entry would end the block early
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(0);
  }
  // The second NUL in a row ends the block: the one entry "A=1" becomes five bytes, and no entries
  // at all leave a single NUL.
  block.push_back(0);
  return block;
}

// A host process that chooses its drives starts where it was started, or not at all: never
// in another directory.
void CheckStartPlace(const MachineConfig& config, const FileSystem& file_system) {
  // Without listed drives C: is the start directory itself, and a current drive taken over
  // replaces the start place, so neither case needs the check.
  if (config.drives.empty() || config.current_drive) return;
  const FileSystem::StartPlace& place = file_system.start_place();
  if (place.named) return;
  const std::string dir = "the directory " + config.host_cwd.string();
  if (!place.drive)
    throw StartRefusal(dir + " lies on no drive; set DOS_DRIVES to map a drive to it or to a " +
                       "directory above it");
  throw StartRefusal(dir + " lies deeper below the root of drive " +
                     std::string(1, static_cast<char>('A' + *place.drive)) + ": than the " +
                     std::to_string(FileSystem::kMaxDirectoryLength) +
                     " characters of a DOS path; set DOS_DRIVES to map a drive to it or to a " +
                     "directory nearer to it");
}

}  // namespace

// Members are initialized in the order the class declares them, config_ first; the others must
// read config_, since the parameter has been moved from. A refusal thrown in the body leaves no
// machine behind.
Machine::Machine(MachineConfig config)
    : config_(std::move(config)),
      screen_(config_.screen ? config_.screen : std::make_shared<MemoryScreen>()),
      file_system_(std::make_unique<FileSystem>(config_.drives, config_.host_cwd)) {
  programs_.push_back(std::make_unique<ProgramState>(
      next_program_id_++, std::string_view(), config_.command_tail,
      BuildEnvironmentBlock(config_.environment), std::make_unique<HandleTable>(config_.std_fds)));
  CheckStartPlace(config_, *file_system_);
  TakeOverDirectories();
}

void Machine::TakeOverDirectories() {
  // Letter C and directory "DL" make "C:\DL", absolute on its drive, so the order of the entries
  // does not matter. SelectDrive below counts from A: as 0, so 'C' becomes 2.
  for (const auto& [letter, dir] : config_.current_dirs)
    file_system_->ChangeDirectory(std::string(1, letter) + ":\\" + dir);
  if (config_.current_drive)
    file_system_->SelectDrive(static_cast<uint8_t>(*config_.current_drive - 'A'));
}

// Defined here because destroying the unique_ptr members needs the complete types, which the
// header merely declares.
Machine::~Machine() = default;

std::span<const uint8_t, 256> Machine::Psp() const { return Running().psp; }

std::span<const uint8_t> Machine::EnvironmentBlock() const { return Running().environment_block; }

HandleTable& Machine::Handles() const { return *Running().handles; }

// The result points into the running program's block and must not outlive it. "NAME=" gives an
// empty value, not nullopt.
std::optional<std::string_view> Machine::EnvironmentValue(std::string_view name) const {
  const std::vector<uint8_t>& block = Running().environment_block;
  std::string_view rest(reinterpret_cast<const char*>(block.data()), block.size());
  while (!rest.empty() && rest.front() != '\0') {
    const std::string_view entry = rest.substr(0, rest.find('\0'));
    rest.remove_prefix(std::min(entry.size() + 1, rest.size()));
    // The "=" must follow the name directly, so a search for PATH passes over "PATHEXT=x". Case
    // counts.
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
      return entry.substr(name.size() + 1);
  }
  return std::nullopt;
}

Machine& Dos() {
  if (g_machine == nullptr) throw std::logic_error("no machine installed");
  return *g_machine;
}

// Scopes may nest, but must end in reverse order, as each puts back the pointer that it found.
MachineScope::MachineScope(Machine& machine) : previous_(g_machine) { g_machine = &machine; }

MachineScope::~MachineScope() { g_machine = previous_; }

// Exceptions other than ProcessEnd pass through to the caller, with the previous machine put back
// on the way.
int RunProgram(Machine& machine, const std::function<void()>& program) {
  MachineScope scope(machine);
  try {
    program();
  } catch (const ProcessEnd& end) {
    return end.code;
  }
  return 0;
}

}  // namespace machine
