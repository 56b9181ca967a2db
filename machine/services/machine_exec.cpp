// Loading and running programs: a DOS path that names one of the machine's own programs runs
// it inside the machine (machine_programs.cpp); any other program is a host executable, started
// with the exact command tail as its one argument, a copy of the environment, the machine's
// state, and the current directory of the current drive as its working directory.
#include <algorithm>

#include "machine/drives/file_system.h"
#include "machine/host/host_launch.h"
#include "machine/machine.h"
#include "machine/services/handle_table.h"
#include "machine/services/program_state.h"

namespace machine {
namespace {

// What \COMMAND.COM in a drive's root that holds no such file names.
constexpr std::string_view kInterpreterDosName = "COMMAND.COM";

// The text of a command tail: the bytes that its length byte counts.
std::string TailText(std::span<const uint8_t> tail) {
  if (tail.empty()) return {};
  const size_t length = std::min<size_t>(tail[0], tail.size() - 1);
  return std::string(tail.begin() + 1, tail.begin() + 1 + static_cast<std::ptrdiff_t>(length));
}

// The entries of an environment block.
std::vector<std::string> EntriesOf(std::span<const uint8_t> block) {
  std::vector<std::string> entries;
  auto at = block.begin();
  while (at != block.end() && *at != 0) {
    const auto end = std::find(at, block.end(), uint8_t{0});
    entries.emplace_back(at, end);
    at = end == block.end() ? end : end + 1;
  }
  return entries;
}

}  // namespace

MachineState Machine::CurrentState() const {
  MachineState state;
  for (uint8_t drive = 0; drive < FileSystem::kDriveCount; ++drive) {
    if (!file_system_->IsDrive(drive)) continue;
    const char letter = static_cast<char>('A' + drive);
    const auto configured =
        std::find_if(config_.drives.begin(), config_.drives.end(),
                     [&](const DriveMapping& mapping) { return mapping.letter == letter; });
    const bool read_only = configured != config_.drives.end() && configured->read_only;
    state.drives.push_back(
        DriveState{DriveMapping{letter, file_system_->HostRoot(drive), read_only},
                   file_system_->CurrentDirectory(drive)});
  }
  state.current_drive = static_cast<char>('A' + file_system_->current_drive());
  return state;
}

const OwnProgram* Machine::FindOwnProgram(std::string_view name) const {
  return machine::FindOwnProgram(config_.own_programs, name);
}

ErrorCode Machine::Exec(const char* path, std::span<const uint8_t> tail) {
  const Resolution resolved = file_system_->Resolve(path);
  if (resolved.critical) return CriticalFailure(*resolved.critical);
  // \COMMAND.COM in a drive's root is the machine's own interpreter, whatever file of that
  // name the drive holds: the files on the drives are data, never the system's programs.
  const bool root_interpreter = (resolved.ok() || resolved.error == dos_error::kFileNotFound) &&
                                resolved.dos_path == kInterpreterDosName;
  if (root_interpreter) {
    if (const OwnProgram* interpreter = FindOwnProgram(kInterpreterDosName))
      return ExecOwn(*interpreter, tail);
  }
  if (resolved.ok()) {
    if (resolved.is_directory || resolved.device != Device::kNone || resolved.outside_drive)
      return Failed(dos_error::kAccessDenied);
    return ExecHost(resolved.host, tail);
  }
  return Failed(resolved.error);
}

ErrorCode Machine::PrepareLaunch(const std::filesystem::path& program,
                                 std::span<const uint8_t> tail, HostLaunch& launch) {
  const uint8_t drive = file_system_->current_drive();
  if (auto critical = file_system_->CheckReady(drive)) return CriticalFailure(*critical);
  launch.program = program;
  launch.argument = TailText(tail);
  launch.environment = EntriesOf(InheritedEnvironment(Running().environment_block));
  std::erase_if(launch.environment, [](const std::string& entry) { return IsStateEntry(entry); });
  for (std::string& entry : StateEntries(CurrentState())) launch.environment.push_back(entry);
  launch.pid_entry_name = std::string(kStartedPidName);
  launch.cwd = file_system_->HostCurrentDirectory(drive);
  if (launch.cwd.empty()) return Failed(dos_error::kPathNotFound);
  for (uint8_t handle = 0; handle < 3; ++handle) {
    const HandleTable::Entry* entry = Handles().Find(handle);
    // CON: the keyboard for input, the display's side of the host for output.
    const int console = config_.std_fds[handle == 0 ? 0 : 1];
    launch.std_fds[handle] = entry == nullptr ? -1 : entry->console ? console : entry->fd;
  }
  return dos_error::kNone;
}

ErrorCode Machine::ExecHost(const std::filesystem::path& program, std::span<const uint8_t> tail) {
  HostLaunch launch;
  if (const ErrorCode error = PrepareLaunch(program, tail, launch)) return error;
  ++host_programs_started_;
  Screen().Settle();  // the program reads the keyboard, not the display's answers
  file_system_->ForgetHostStates();
  const LaunchResult result = LaunchAndWait(launch);
  file_system_->ForgetHostStates();
  if (result.error != dos_error::kNone) return Failed(result.error);
  child_exit_code_ = result.exit_code;
  Screen().Sync();  // the program may have moved the cursor
  return dos_error::kNone;
}

uint16_t Machine::ChildExitCode() { return child_exit_code_; }

}  // namespace machine
