// The machine's state as the host programs that it starts receive it: environment entries
// that carry the drives, the current drive and every drive's current directory, and one entry
// that names the process started, so that this process knows that its single argument is the
// exact command tail its parent passed.
//
//   VORT_MACHINE_PID=<pid>                  the process that the machine started
//   VORT_MACHINE_DRIVE=<letter>             the current drive
//   VORT_MACHINE_<letter>=<rw|ro>:<current directory>:<host directory of the root>
//
// A current directory is a DOS path below the root ("DL\SUB"), which never holds ':'; the
// host directory is the rest of the entry, as it stands. The entries stay out of the DOS
// environment block: DOS programs never see them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/services/dos_types.h"

namespace machine {

struct DriveState {
  DriveMapping mapping;
  std::string current_dir;  // below the root, '\'-separated, no leading backslash
};

struct MachineState {
  std::vector<DriveState> drives;
  char current_drive = 'C';
};

inline constexpr std::string_view kStartedPidName = "VORT_MACHINE_PID";

// Whether an environment entry is one of the machine's own.
bool IsStateEntry(std::string_view entry);

// The entries for a state, the process entry excepted (its value is known only in the child).
std::vector<std::string> StateEntries(const MachineState& state);

// The state in an environment, when a machine passed one down.
std::optional<MachineState> StateOfEnvironment(const std::vector<std::string>& environment);

// Whether the environment names this process as the one a machine started.
bool StartedByMachine(const std::vector<std::string>& environment, int self);

}  // namespace machine
