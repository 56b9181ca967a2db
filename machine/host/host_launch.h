// Starting a host program and waiting for it (vfork and exec); no shell between.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/services/dos_types.h"

namespace machine {

struct HostLaunch {
  std::filesystem::path program;
  std::string argument;  // the one argument, argv[1]
  std::vector<std::string> environment;
  // Added to the environment with the child's own process id as its value.
  std::string pid_entry_name;
  std::filesystem::path cwd;
  std::array<int, 3> std_fds{0, 1, 2};  // -1: the handle is closed in the child
};

struct LaunchResult {
  ErrorCode error = dos_error::kNone;  // why the program could not be started
  // As 4Dh gives it: the termination type in the high byte (1 for a Break), the code low.
  uint16_t exit_code = 0;
};

LaunchResult LaunchAndWait(const HostLaunch& launch);

}  // namespace machine
